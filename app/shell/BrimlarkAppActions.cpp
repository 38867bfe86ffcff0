// What the menu items do, the settings refresh, the about box, and how capture
// failures and the screen-capture permission are presented.
#include "app/shell/BrimlarkApp.h"
#include "app/shell/BrimlarkIcon.h"

#include "app/controls/OpenOrSayWhere.h"
#include "app/controls/Prompts.h"

#include "app/capture-setup/ScreenshotFlows.h"
#include "app/capture/MarkerRecorder.h"
#include "app/cloud/CloudAccount.h"
#include "app/editors/EditorWindowController.h"
#include "app/shell/RecordingFlow.h"
#include "app/shell/DesktopActions.h"
#include "app/shell/PostCaptureWorkflow.h"

#include <cstdio>

namespace brimlark {

void BrimlarkApp::perform(const std::string& action, const std::string& represented) {
    if (action == "captureFullScreen") return captureFullScreen();
    if (action == "startAreaScreenshot") return startAreaScreenshot();
    if (action == "stopRecording") return captureManager_->stopRecording("menu");
    if (action == "beginRecordingFlow") return recordingFlow_->showRecordingHUDIdle(HUDSourcePreset::area);
    if (action == "startRecordingWithPreset") return startRecordingWithPreset(represented);
    if (action == "openScreenshotFolder")
        return void(showPathOrSayWhere(&openFolder, alerts(), store_->settings().screenshotFolder, ShownPath::folder));
    if (action == "openRecordingFolder")
        return void(showPathOrSayWhere(&openFolder, alerts(), store_->settings().recordingFolder, ShownPath::folder));
    if (action == "showAbout") return showAbout();
    if (action == "quit") return requestQuit();
    // The menu's sign-in always starts afresh with a new page.
    if (action == "signInToCloud") return cloudAccount_->signInFromMenu();
    if (action == "signOut") return cloudAccount_->signOut();
    if (action == "openCloudLibrary") return cloudAccount_->openCloudLibraryBrowser("");
    if (action == "openHomeDashboard") return openHomeDashboard();
    // The same information alert as the review window's "Connect AI tools" row.
    if (action == "connectAITools") return postCapture_->presentMcpInfo();
    // The upload items look their capture up themselves, when they run.
    if (action == "uploadRecentCapture") return postCapture_->uploadRecentCapture(represented);
    if (action == "copyRecentShareLink") return postCapture_->copyRecentShareLink(represented);
    if (action == "openSettings") return openSettingsTab();
    // The recent-capture items look their capture up again: it may have left the recents.
    const Capture* capture = captureFor(represented);
    if (!capture) return;
    if (action == "openRecentCapture") return openRecentCapture(*capture);
    if (action == "copyRecentCapture") return captureManager_->copy(*capture);
    if (action == "revealRecentCapture") return postCapture_->revealOrSayWhere(capture->path);
}

// A screenshot opens in an editor of its own, a recording in its review window.
void BrimlarkApp::openRecentCapture(const Capture& capture) {
    if (capture.kind == CaptureKind::screenshot) {
        EditorWindowController::show(capture);
        return;
    }
    postCapture_->openReviewWindow(capture, std::nullopt);
}

const Capture* BrimlarkApp::captureFor(const std::string& path) const {
    for (const auto& capture : captureManager_->recentCaptures()) {
        if (capture.path == path) return &capture;
    }
    return nullptr;
}

// Both flows check the permission and keep our own windows out of the picture.
void BrimlarkApp::captureFullScreen() { screenshotFlows_->captureFullScreen(); }

void BrimlarkApp::startAreaScreenshot() { screenshotFlows_->startAreaScreenshot(); }

void BrimlarkApp::startRecordingWithPreset(const std::string& raw) {
    if (const auto preset = parseHUDSourcePreset(raw)) recordingFlow_->showRecordingHUDIdle(*preset);
}

void BrimlarkApp::registerHotKeys() {
    const QPointer<BrimlarkApp> self(this);
    registeredHotKeys_ = registerHotKeyTable(
        *hotKeys_, hotKeyTable(store_->settings()),
        {{"fullScreen", unlessAModalDialogWaits([self] { if (self) self->captureFullScreen(); })},
         {"screenshot", unlessAModalDialogWaits([self] { if (self) self->startAreaScreenshot(); })},
         {"recording", unlessAModalDialogWaits([self] {
              if (self) self->recordingFlow_->showRecordingHUDIdle(HUDSourcePreset::area);
          })},
         {"stopRecording", [self] { if (self) self->captureManager_->stopRecording("hotkey"); }}});
    // Each shortcut that could not be had is said once (until its keys change); the menu shows
    // only those held, and Settings → Keyboard names the others.
    for (const HotKeyRow& row : unheldHotKeys(hotKeyTable(store_->settings()), registeredHotKeys_)) {
        if (!saidUnheldHotKeys_.insert(row.name + "\n" + row.accelerator).second) continue;
        std::fputs(unheldHotKeyLine(row).c_str(), stderr);
        std::fflush(stderr);
    }
}

void BrimlarkApp::saveSettingsAndRefresh() {
    brimlark::saveSettingsAndRefresh(*store_, {.showError = [this](const std::string& message) { showWarning("Settings Error", message); },
                                               .registerHotKeys = [this] { registerHotKeys(); },
                                               .refreshSettingsWindow = [this] { refreshSettingsWindow(); },
                                               .rebuildMenus = [this] { rebuildMenus(); }});
}

Prompts& BrimlarkApp::alerts() {
    if (options_.alerts) return *options_.alerts;
    if (!dialogs_) dialogs_ = std::make_unique<QtPrompts>(nullptr);
    return *dialogs_;
}

void BrimlarkApp::showWarning(const std::string& title, const std::string& message) {
    alerts().runAlert({.style = AlertStyle::warning,
                       .message = QString::fromStdString(title),
                       .informativeText = QString::fromStdString(message),
                       .buttons = {QStringLiteral("OK")}});
}

void BrimlarkApp::showAbout() {
    alerts().runAlert({.message = QStringLiteral("Brimlark"),
                       .informativeText = QString::fromStdString(
                           "Version " + appVersionString(brimlarkVersion(), brimlarkBuild())),
                       .buttons = {QStringLiteral("OK")},
                       .icon = brimlarkIcon()});
}

bool BrimlarkApp::ensureCapturePermissionBeforeSelection() { return permission_.ensureBeforeSelection(); }

void BrimlarkApp::showPermissionAlert(const std::string& title, const std::string& message) {
    AlertRequest request{.style = AlertStyle::warning,
                         .message = QString::fromStdString(title),
                         .informativeText = QString::fromStdString(message)};
    // The desktop's settings are offered only where there are some to open.
    const bool offerSettings = hasPrivacySettings();
    request.buttons = offerSettings ? QStringList{QStringLiteral("Open Settings"), QStringLiteral("Not Now")}
                                    : QStringList{QStringLiteral("OK")};
    if (alerts().runAlert(request) == 0 && offerSettings) openPrivacySettings();
}

void BrimlarkApp::captureManagerDidFail(const std::string& title, const std::string& message) {
    const auto presentation = presentationForFailure(title, message);
    if (presentation.dismissRecordingSurfaces) {
        recordingFlow_->dismissRecordingSurfaces();
        MarkerRecorder::shared().stop();
    }
    if (presentation.permissionAlert) return showPermissionAlert(title, message);
    showWarning(title, message);
}

} // namespace brimlark
