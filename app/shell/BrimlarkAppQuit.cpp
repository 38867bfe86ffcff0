// One quit path: a running recording is stopped and saved before the process ends.
#include "app/shell/BrimlarkApp.h"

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
        willTerminate();
        QCoreApplication::exit(0);
        return;
    }
}

void BrimlarkApp::captureManagerDidChangeState() {
    quit_.stateChanged();
    rebuildMenus();
}

void BrimlarkApp::willTerminate() {
    if (hotKeys_) hotKeys_->unregisterAll();
    if (trayIcon_) trayIcon_->hide();
}

} // namespace brimlark
