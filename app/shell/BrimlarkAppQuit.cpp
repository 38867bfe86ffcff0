// One quit path: a running recording is stopped and saved, and the work still running is stopped,
// before the process ends.
#include "app/shell/BrimlarkApp.h"

#include "app/editors/EditorWindowController.h"
#include "app/shell/QuitDrain.h"
#include "app/shell/RecordingFlow.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

namespace brimlark {

CaptureBusyState BrimlarkApp::busyState() const {
    if (!captureManager_) return {};
    return {.recordingActive = captureManager_->activeRecording().has_value(),
            .preparing = captureManager_->isPreparingRecording(),
            .finalizing = captureManager_->isFinalizingRecording()};
}

void BrimlarkApp::requestQuit() {
    switch (quit_.shouldTerminate()) {
    case TerminateReply::cancel:
    case TerminateReply::later:
        return;
    case TerminateReply::now:
        terminate();
        return;
    }
}

void BrimlarkApp::terminate() {
    if (quitDrain_) return;  // a second signal while the work is being stopped
    willTerminate();
    quitDrain_ = new QuitDrain(StopAtQuit::shared(), {}, this);
    quitDrain_->begin([] { QCoreApplication::exit(0); });
}

void BrimlarkApp::captureManagerDidChangeState() {
    quit_.stateChanged();
    rebuildMenus();
    refreshHomeRecents();
}

void BrimlarkApp::willTerminate() {
    if (hotKeys_) hotKeys_->unregisterAll();
    // The editors' questions were asked when the quit was requested: they go without asking again.
    EditorWindowController::discardAll();
    // The HUD's window must go while the application it belongs to still exists.
    if (recordingFlow_) recordingFlow_->dismissRecordingSurfaces();
    if (trayIcon_) trayIcon_->hide();
}

} // namespace brimlark
