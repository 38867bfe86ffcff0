// The inline trim in the review window: opening and closing the trim editor over the left pane, and
// what the window does once the editor has replaced the recording: every time-based side file moves
// onto the cut, the player reloads, the editor goes, and a shared recording asks whether its shared
// copy follows.

#include "ReviewWindowController.h"

#include "app/composition/PlayerBackend.h"
#include "app/controls/FocusHandover.h"
#include "app/controls/Prompts.h"

#include <QEvent>
#include <QTimer>

namespace brimlark {

namespace {
// Keeps the editor over the left pane as the pane resizes: from the video area's top to 16 above the
// pane's bottom, 18 inside its sides.
class TrimEditorPlacement final : public QObject {
public:
    TrimEditorPlacement(QWidget* editor, QWidget* pane, QWidget* videoArea)
        : QObject(editor), m_editor(editor), m_pane(pane), m_videoArea(videoArea) {
        pane->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) place();
        return false;
    }

private:
    void place() {
        if (!m_pane || !m_videoArea) return;
        const QRect pane = m_pane->rect();
        m_editor->setGeometry(QRect(QPoint(18, m_videoArea->geometry().top()),
                                    QPoint(pane.width() - 19, pane.height() - 17)));
    }

    QWidget* m_editor;
    QPointer<QWidget> m_pane;
    QPointer<QWidget> m_videoArea;
};
} // namespace

void ReviewWindowController::enterInlineEditor() {
    if (m_capture.kind != CaptureKind::recording || !m_leftPaneView || !m_videoAreaView || m_videoTrimEditor) return;
    if (!m_services.makeTrimEditor) return;
    // Both handlers hold the window weakly: the editor may outlive it by a turn.
    const QPointer<ReviewWindowController> controller(this);
    QWidget* editor = m_services.makeTrimEditor(
        m_capture,
        [controller] {
            if (controller) controller->exitInlineEditor();
        },
        [controller](const std::string& path, const std::vector<KeptRange>& kept) {
            if (controller) controller->applyTrim(path, kept);
        });
    if (!editor) return;
    if (m_player) m_player->pause();
    if (m_leftDetailsView) m_leftDetailsView->hide();
    editor->setParent(m_leftPaneView);
    new TrimEditorPlacement(editor, m_leftPaneView, m_videoAreaView);
    editor->show();
    editor->raise();
    m_videoTrimEditor = editor;
    QTimer::singleShot(0, editor, [editor] {
        if (editor->window()) editor->setFocus(Qt::OtherFocusReason);
    });
}

void ReviewWindowController::exitInlineEditor() {
    if (m_videoTrimEditor) {
        // Whether it applied or cancelled, what changed is the recording in the player, which takes
        // the keys of playback (Space plays and pauses).
        handFocusOver(m_videoTrimEditor, m_playerView);
        m_videoTrimEditor->hide();
        m_videoTrimEditor->deleteLater();
    }
    m_videoTrimEditor = nullptr;
    if (m_leftDetailsView) m_leftDetailsView->show();
}

TrimSideFiles ReviewWindowController::trimSideFiles() const {
    return {transcriptStore(), captionStore(), m_services.remapCursor};
}

void ReviewWindowController::applyTrim(const std::string& path, const std::vector<KeptRange>& kept) {
    // 1. Captions, cursor samples and transcript (its save makes the tab reload); nothing is then
    // left for a later window to finish.
    if (const auto moved = trimSideFiles().moveOntoCut(m_capture, kept).captions) setCaptionTrack(*moved);
    // 2. The camera movie, cut on its own; the window keeps its new start offset and tells the application.
    if (m_capture.webcamVideoPath && !m_capture.webcamVideoPath->empty() && m_services.recutWebcam) {
        const double offset = m_capture.recordingOptions ? m_capture.recordingOptions->webcamStartOffset.value_or(0) : 0;
        const QPointer<ReviewWindowController> controller(this);
        m_services.recutWebcam(*m_capture.webcamVideoPath, kept, offset,
                               [controller, webcam = *m_capture.webcamVideoPath](std::optional<double> newOffset) {
                                   if (!controller || !newOffset) return;
                                   if (controller->m_capture.recordingOptions)
                                       controller->m_capture.recordingOptions->webcamStartOffset = *newOffset;
                                   const auto onChanged = controller->m_callbacks.onWebcamStartOffsetChanged;
                                   if (onChanged) onChanged(webcam, *newOffset);
                               });
    }
    // 3. Player.
    reloadVideo(path);
    // 4. The editor, whose timeline is the old one, goes; the window's player shows the cut.
    exitInlineEditor();
    // 5. The shared copy.
    if (m_capture.shareUrl.empty()) return;
    const QPointer<ReviewWindowController> controller(this);
    const int answer = prompts().runAlert(
        {.style = AlertStyle::informational,
         .message = "Update the shared version too?",
         .informativeText = QString::fromUtf8(
             "Every link you’ve already sent can start playing this edited cut — same link, chapters "
             "regenerate, viewer history preserved. Or keep the old version online."),
         .buttons = {"Update shared version", "Keep old version"}});
    if (answer != 0 || !controller) return;
    const auto onUpdate = m_callbacks.onUpdateSharedVersion;
    if (onUpdate) onUpdate();
}

} // namespace brimlark
