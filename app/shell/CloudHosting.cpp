/*
 * Connects the account to the settings controller, the home window, the menus and the review
 * windows. The controller is made on first demand, and its callbacks lead back through the host to
 * the account or to the save function. Session changes are pushed out only to surfaces that
 * already exist.
 */
#include "app/shell/CloudHosting.h"

namespace brimlark {

CloudHosting::CloudHosting(Parts parts) : parts_(std::move(parts)) {}

SettingsWindowController* CloudHosting::ensureSettingsController() {
    // Without a factory this returns null; a factory that yields null leaves settings_ empty, so
    // the next call tries again.
    if (settings_ || !parts_.makeSettingsController) return settings_.get();
    settings_ = parts_.makeSettingsController();
    if (!settings_) return nullptr;
    // Wraps an action for callbacks with or without arguments. The weak pointer expires with
    // alive_, which as the last member is destroyed before settings_, so a callback fired during
    // teardown does nothing.
    const auto with = [weak = std::weak_ptr<CloudHosting*>(alive_)](auto action) {
        return [weak, action](auto... arguments) {
            if (const auto host = weak.lock()) action(**host, arguments...);
        };
    };
    settings_->setCallbacks({
        .onSettingsChanged = with([](CloudHosting& host) { if (host.parts_.saveSettingsAndRefresh) host.parts_.saveSettingsAndRefresh(); }),
        .onOpenCloudLibrary = with([](CloudHosting& host) { host.parts_.account.openCloudLibraryBrowser(""); }),
        .onOpenBrandKit = with([](CloudHosting& host) { host.parts_.account.openCloudLibraryBrowser("branding"); }),
        .onOpenAITools = with([](CloudHosting& host) { host.parts_.account.openCloudLibraryBrowser("integrations"); }),
        // The button's provider is not passed on, and a running sign-in is joined.
        .onSignIn = with([](CloudHosting& host, CloudAuthProvider) { host.parts_.account.beginSignIn(); }),
        .onSignOut = with([](CloudHosting& host) { host.parts_.account.signOut(); }),
    });
    return settings_.get();
}

QWidget* CloudHosting::embeddedSettingsContentView() {
    SettingsWindowController* settings = ensureSettingsController();
    if (!settings) return nullptr;
    settings->refreshFromSettings();
    settings->refreshAccount(parts_.account.currentAuthSession());
    settings->reloadRecent(parts_.recentCaptures ? parts_.recentCaptures() : std::vector<Capture>{});
    return settings->pane();
}

void CloudHosting::homeSignIn() { parts_.account.beginSignIn(); }

void CloudHosting::refreshSignedInSurfaces(const std::optional<CloudAuthSession>& session) {
    // Uses settings_ directly, so signing in or out never creates the controller; a later one gets
    // the session when its pane is embedded.
    if (settings_) settings_->refreshAccount(session);
    if (HomeWindowSurface* home = parts_.homeWindow ? parts_.homeWindow() : nullptr) home->setAuthSession(session);
    if (parts_.rebuildMenus) parts_.rebuildMenus();
}

void CloudHosting::runAITranscriptFromPrompt(const Capture& capture) {
    if (!parts_.reviews || !parts_.transcripts) return;
    if (!parts_.reviews->contentFor(capture.path)) parts_.reviews->openReviewWindow(capture);
    // Looked up again because opening can fail, for example on a missing file; then no transcript
    // is started.
    if (QWidget* anchor = parts_.reviews->contentFor(capture.path))
        parts_.transcripts->generateAITranscript(capture, anchor);
}

} // namespace brimlark
