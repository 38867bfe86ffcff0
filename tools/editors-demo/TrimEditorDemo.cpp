// editors-demo trim-editor MOVIE [--trim IN,OUT] [--select FROM,TO] [--apply] --png OUT.png
//
// The inline trim editor on a recording with the real player: the trim and the selection go through
// the edit model as a handle drag and a selection drag would, and the picture is taken once the
// player shows a frame and the strip has its thumbnails and waveform. With --apply, "Apply edits" is
// pressed and the picture is taken after "Saved." (the recording is cut in place; the editor stays as
// it was until its host closes it), or after the reason it was not saved (then the status is 1).
// Prints the kept ranges and the status line. Runs without a display (Qt's offscreen platform).
#include "TrimEditorDemo.h"

#include "DemoSupport.h"

#include "app/composition/CompositionPlayer.h"
#include "app/editors/TimelineVisuals.h"
#include "app/editors/TrimTimelineView.h"
#include "app/editors/VideoTrimEditorView.h"
#include "platform/foundation/AtomicFile.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QThread>

#include <cmath>
#include <functional>
#include <iostream>

namespace brimlark {

namespace {

int trimEditorDemoUsage() {
    std::cerr << "usage: editors-demo trim-editor MOVIE [--trim IN,OUT] [--select FROM,TO] [--apply] --png OUT.png\n";
    return 2;
}

} // namespace

int runTrimEditorDemo(const std::vector<std::string>& words) {
    if (words.size() < 3) return trimEditorDemoUsage();
    std::optional<TimeRange> trim, selection;
    bool apply = false;
    std::string png;
    for (size_t i = 3; i < words.size(); ++i) {
        if (words[i] == "--apply") {
            apply = true;
            continue;
        }
        if (i + 1 >= words.size()) return trimEditorDemoUsage();
        const std::string& value = words[++i];
        if (words[i - 1] == "--png") png = value;
        else if (words[i - 1] == "--trim" && (trim = pair(value))) continue;
        else if (words[i - 1] == "--select" && (selection = pair(value))) continue;
        else return trimEditorDemoUsage();
    }
    if (png.empty()) return trimEditorDemoUsage();

    VideoTrimEditorView editor(words[2], std::nullopt);
    editor.resize(900, 620);
    editor.show();
    editor.setFocus();  // as the review window gives it
    if (!waitFor([&] { return editor.durationLoaded(); }, 30000)) {
        std::cerr << "editors-demo: the duration did not load\n";
        return 1;
    }
    // The strip's pictures and sound of the movie the editor shows now.
    const auto waitForStrip = [&editor] {
        const double seconds = editor.model().durationSeconds();
        const size_t thumbnails = seconds > 0 ? timelineThumbnailTimes(seconds).size() : 0;
        waitFor([&] {
            return editor.timeline()->thumbnails().size() >= thumbnails &&
                   (seconds <= 0 || !editor.timeline()->waveform().empty());
        }, 30000);
    };
    const double duration = editor.model().durationSeconds();
    waitForStrip();
    // As a handle drag and a selection drag would: the playhead moves into the trim range.
    if (trim) {
        editor.timeline()->onTrimEditBegan();
        editor.timeline()->setTrimRange(duration, trim->lower, trim->upper);
        editor.timeline()->onTrimChanged(trim->lower, trim->upper);
    }
    if (selection) {
        editor.timeline()->setSelection(selection);
        editor.timeline()->onSelectionChanged(selection);
    }
    const auto* player = qobject_cast<const CompositionPlayer*>(editor.player());
    waitFor([&] {
        const auto shown = player ? player->shownSeconds() : std::nullopt;
        return shown && std::abs(*shown - editor.player()->currentTime()) < 0.1;
    }, 10000);

    const std::vector<TimeRange> kept = editor.model().keptRanges();
    bool saved = false;
    if (apply) {
        editor.onApplied = [&saved](const std::filesystem::path&, const std::vector<TimeRange>&) { saved = true; };
        editor.apply();
        waitFor([&] { return !editor.isExporting(); }, 600000);
        // A cut that was written is handed on once its checkmark has popped; one that failed hides the
        // bar at once and leaves the editor open on the reason.
        waitFor([&] { return saved || editor.progressBar()->isHidden(); }, 10000);
        // The checkmark pops over 0.3 s and the bar fills over 0.2 s.
    }
    waitFor([] { return false; }, 600);  // the chips' fades, the checkmark's pop and the bar's fill
    std::cout << "duration " << duration << " s, kept";
    for (const TimeRange& range : kept) std::cout << " [" << range.lower << ", " << range.upper << "]";
    std::cout << "\nstatus \"" << editor.statusLabel()->text().toStdString() << "\"\n";

    const QImage picture = editor.grab().toImage();
    if (const int status = writePng(picture, png)) return status;
    std::cout << png << " " << picture.width() << "x" << picture.height() << "\n";
    return apply && !saved ? 1 : 0;
}

} // namespace brimlark
