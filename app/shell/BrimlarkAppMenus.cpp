// The tray menu: its state, its model and the QMenu built from it.
#include "app/shell/BrimlarkApp.h"

#include "app/cloud/CloudAccount.h"
#include "app/shell/PostCaptureWorkflow.h"
#include "app/shell/TrayMenu.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace brimlark {

// The menu's whole input is collected afresh on each call, so nothing here has to be kept in step
// with the capture manager, the account or the settings. The capture manager and the store must
// exist by now; the workflow and the account may be missing, which leaves their fields at their
// defaults.
MenuState BrimlarkApp::menuState() const {
    MenuState state;
    std::set<std::string> held;
    // Only the names of shortcuts actually registered go in, so a key combination that could not
    // be had is not offered in the menu.
    for (const HotKeyRow& row : registeredHotKeys_) held.insert(row.name);
    state.takeShortcuts(store_->settings(), held);
    const auto& active = captureManager_->activeRecording();
    state.recordingActive = active.has_value();
    // The test of active comes first because the optional may be empty: with no recording this is
    // false and nothing is dereferenced.
    state.stopRequested = active && active->stopRequested;
    state.preparing = captureManager_->isPreparingRecording();
    state.finalizing = captureManager_->isFinalizingRecording();
    state.recentCaptures = captureManager_->recentCaptures();
    if (postCapture_) state.waitingForSignIn = postCapture_->uploadsWaitingForSignIn();
    state.shortVersion = brimlarkVersion();
    state.build = brimlarkBuild();
    if (cloudAccount_) state.session = cloudAccount_->currentAuthSession();
    // What this build can carry out; every other item shows disabled.
    state.available = {"captureFullScreen", "startAreaScreenshot", "stopRecording", "openScreenshotFolder", "openRecordingFolder", "showAbout", "quit",
                       "openCloudLibrary", "signInToCloud", "signOut", "openHomeDashboard", "openSettings", "connectAITools",
                       "openRecentCapture", "copyRecentCapture", "revealRecentCapture", "uploadRecentCapture",
                       "copyRecentShareLink", "beginRecordingFlow",
                       "startRecordingWithPreset:area", "startRecordingWithPreset:window",
                       "startRecordingWithPreset:system",
                       "startRecordingWithPreset:youtube", "startRecordingWithPreset:tiktok",
                       "startRecordingWithPreset:instagram"};
    return state;
}

// The namespace is spelled out because this member hides the free function of the same name.
std::vector<MenuItem> BrimlarkApp::buildStatusMenu() const { return brimlark::buildStatusMenu(menuState()); }

void BrimlarkApp::rebuildMenus() {
    // One snapshot serves both the tooltip and the menu, so they cannot disagree about a
    // recording.
    const auto state = menuState();
    if (trayIcon_) trayIcon_->setToolTip(QString::fromStdString(statusToolTip(state)));
    if (trayMenu_) {
        fillMenu(*trayMenu_, brimlark::buildStatusMenu(state),
                 [self = QPointer<BrimlarkApp>(this)](const std::string& action, const std::string& represented) {
                     // An item may fire after the application object has gone; the QPointer is
                     // then null and the click does nothing.
                     if (self) self->perform(action, represented);
                 });
    }
}

} // namespace brimlark
