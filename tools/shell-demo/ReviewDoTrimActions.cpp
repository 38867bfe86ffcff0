// shell-demo review's trim action: trim:IN-OUT opens the inline trim editor as "Edit video" does,
// keeps the seconds IN to OUT, presses Apply edits, and waits until the export has ended and the
// editor shows the saved movie. Prints the status line, the time and the leaving button's title; the
// window's picture then shows the editor after its save.
#include "ReviewDoActions.h"

#include "app/controls/ReviewChipButton.h"
#include "app/editors/TimelineVisuals.h"
#include "app/editors/TrimTimelineView.h"
#include "app/editors/VideoTrimEditorView.h"
#include "app/review/ReviewWindowController.h"

#include <QLabel>

#include <iostream>

namespace brimlark::demo {
namespace {

const ReviewDoRegistrar trim("trim", "IN-OUT", [](ReviewDoContext& context) {
    const auto dash = context.argument.find('-');
    double in = 0, out = 0;
    try {
        in = std::stod(context.argument.substr(0, dash));
        out = std::stod(context.argument.substr(dash + 1));
    } catch (const std::exception&) {
        std::cerr << "shell-demo: trim takes IN-OUT in seconds\n";
        return false;
    }
    context.window()->enterInlineEditor();
    auto* editor = dynamic_cast<VideoTrimEditorView*>(context.window()->videoTrimEditor());
    if (!editor) return false;
    const QPointer<VideoTrimEditorView> watched(editor);
    if (!waitUntil([&] { return watched && watched->durationLoaded(); }, kActionTimeLimitSeconds)) return false;
    editor->model().pushUndoState();
    editor->model().setTrim(in, out);
    editor->syncEdits();
    editor->apply();
    const bool ended = waitUntil([&] { return !watched || !watched->isExporting(); }, kActionTimeLimitSeconds);
    // After a save the editor loads the saved movie afresh: its length, then the strip's pictures.
    const auto shown = [&] {
        if (!watched || !watched->durationLoaded()) return false;
        const double seconds = watched->model().durationSeconds();
        return seconds <= 0 || watched->timeline()->thumbnails().size() >= timelineThumbnailTimes(seconds).size();
    };
    const bool loaded = ended && waitUntil(shown, kActionTimeLimitSeconds);
    if (watched)
        std::cout << "trim editor: " << watched->statusLabel()->text().toStdString() << " "
                  << watched->timeLabel()->text().toStdString() << ", "
                  << watched->cancelButton()->title().toStdString() << std::endl;
    return loaded;
});

} // namespace
} // namespace brimlark::demo
