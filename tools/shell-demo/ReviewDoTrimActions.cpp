// shell-demo review's trim action: trim:IN-OUT opens the inline trim editor as "Edit video" does,
// keeps the seconds IN to OUT, presses Apply edits, and waits until the export has ended, the window
// has closed the editor and its own player knows the saved movie's length. Prints the editor's status
// line and the window player's file and length; the window's picture then shows the window on the cut.
#include "ReviewDoActions.h"

#include "app/composition/PlayerBackend.h"
#include "app/editors/VideoTrimEditorView.h"
#include "app/review/ReviewWindowController.h"
#include "platform/media/MovieProbe.h"

#include <QLabel>

#include <cmath>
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
    if (!waitUntil([&] { return !watched || !watched->isExporting(); }, kActionTimeLimitSeconds)) return false;
    if (watched) std::cout << "trim editor: " << watched->statusLabel()->text().toStdString() << std::endl;
    // The window closes the editor once it has heard of the save, and reloads its player from the file.
    const auto saved = platform::probeMovie(context.path).durationSeconds;
    const auto onCut = [&] {
        ReviewWindowController* window = context.window();
        return !watched && window && !window->videoTrimEditor() && window->player() && saved &&
               std::abs(window->player()->duration() - *saved) < 0.05;
    };
    const bool closed = waitUntil(onCut, kActionTimeLimitSeconds);
    if (ReviewWindowController* window = context.window(); window && window->player() && window->player()->currentItem())
        std::cout << "review player: " << window->player()->currentItem()->file.filename().string() << ", "
                  << window->player()->duration() << " s (file " << saved.value_or(0) << " s)"
                  << (window->videoTrimEditor() ? ", editor still open" : ", editor closed") << std::endl;
    return closed;
});

} // namespace
} // namespace brimlark::demo
