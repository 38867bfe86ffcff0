// The home window's callbacks: what its buttons, rows and links do in the application. The window
// gets a fresh set each time the application shows it.
#include "app/shell/PostCaptureWorkflow.h"

#include "app/cloud/CloudAccount.h"
#include "app/home/HomeWindow.h"

#include <QPointer>

namespace brimlark {

HomeWindowCallbacks PostCaptureWorkflow::homeWindowCallbacks() {
    QPointer<PostCaptureWorkflow> self(this);
    const auto& home = services_.home;
    HomeWindowCallbacks callbacks;
    callbacks.onTakeScreenshot = [self] {
        if (self && self->services_.home.startAreaScreenshot) self->services_.home.startAreaScreenshot();
    };
    callbacks.onStartRecording = [self] {
        if (self && self->services_.home.showRecordingHUD) self->services_.home.showRecordingHUD(HUDSourcePreset::area);
    };
    callbacks.onStartRecordingPreset = [self](HUDSourcePreset preset) {
        if (self && self->services_.home.showRecordingHUD) self->services_.home.showRecordingHUD(preset);
    };
    callbacks.onOpenCapture = [self](const Capture& capture) {
        if (!self) return;
        if (capture.kind == CaptureKind::recording)
            self->openReviewWindow(capture, std::nullopt);
        else if (self->services_.openInEditor)
            self->services_.openInEditor(capture);
    };
    // "View all" switches the window to its library by itself.
    callbacks.onShowLibrary = nullptr;
    callbacks.onOpenSettings = [self] {
        if (!self) return;
        const auto& h = self->services_.home;
        if (h.ensureSettings) h.ensureSettings();
        if (self->services_.openHomeDashboard) self->services_.openHomeDashboard();
        if (h.selectTab) h.selectTab(HomeTab::settings);
    };
    callbacks.onOpenAccountSettings = [self] {
        if (!self) return;
        const auto& h = self->services_.home;
        if (h.ensureSettings) h.ensureSettings();
        if (h.showAccountSettings) h.showAccountSettings(self->account().currentAuthSession());
        if (h.selectTab) h.selectTab(HomeTab::settings);
    };
    if (home.settingsContent)
        callbacks.settingsContentProvider = [self]() -> QWidget* {
            return self && self->services_.home.settingsContent ? self->services_.home.settingsContent() : nullptr;
        };
    // Both buttons start the one browser sign-in, where the user picks the provider.
    const auto signIn = [self] {
        if (self) self->account().beginSignIn(std::nullopt);
    };
    callbacks.onSignInWithApple = signIn;
    callbacks.onSignInWithGoogle = signIn;
    callbacks.onOpenCloudLibrary = [self] {
        if (self) self->account().openCloudLibraryBrowser("");
    };
    return callbacks;
}

} // namespace brimlark
