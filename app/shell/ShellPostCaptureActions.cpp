#include "app/shell/ShellPostCaptureActions.h"

#include "app/editors/EditorWindowController.h"
#include "app/shell/DesktopActions.h"

namespace brimlark {

bool ShellPostCaptureActions::canCarryOut(PostCaptureAction action, const Capture& capture) const {
    switch (action) {
    case PostCaptureAction::reveal: return true;
    // The editor opens pictures only.
    case PostCaptureAction::openInEditor: return capture.kind == CaptureKind::screenshot;
    case PostCaptureAction::viewRecording:
    case PostCaptureAction::upload:
    case PostCaptureAction::changeVisibility:
    case PostCaptureAction::shareSettings: return false;
    }
    return false;
}

void ShellPostCaptureActions::upload(const Capture& capture) {
    if (RunningUploads::isRunning(capture.path)) return;
    // No upload in this build: canCarryOut answers no, so the cards never ask.
}

void ShellPostCaptureActions::openInEditor(const Capture& capture) { EditorWindowController::show(capture); }

void ShellPostCaptureActions::reveal(const Capture& capture) { revealInFolder(capture.path); }

} // namespace brimlark
