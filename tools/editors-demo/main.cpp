// editors-demo trim-timeline MOVIE [--trim IN,OUT] [--delete FROM,TO]... [--select FROM,TO]
//                            [--playhead SECONDS] [--width PT] --png OUT.png
//
// Draws a recording's trim strip as the trim editor shows it: the edits go through the edit model
// (a trim, cuts made from selections, a selection left marked), the strip gets the model's values,
// and the picture is taken once the thumbnails and the waveform have arrived. Times are seconds;
// the strip is 900 pt wide unless --width says otherwise. Prints what the strip got.
// Runs without a display (Qt's offscreen platform).
#include "app/controls/DarkSurfaceLook.h"
#include "ClipSheetDemo.h"
#include "DemoSupport.h"
#include "TrimEditorDemo.h"
#include "app/controls/ReviewTheme.h"
#include "app/editors/TimelineVisuals.h"
#include "app/editors/TrimEditModel.h"
#include "app/editors/TrimTimelineView.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/media/MovieProbe.h"
#include "tools/tool-support/ToolMain.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace brimlark;

namespace {

std::string usageText() {
    return "usage: editors-demo trim-timeline MOVIE [--trim IN,OUT] [--delete FROM,TO]... [--select FROM,TO]\n"
               "                    [--playhead SECONDS] [--width PT] --png OUT.png\n"
               "       editors-demo trim-editor MOVIE [--trim IN,OUT] [--select FROM,TO] [--apply] --png OUT.png\n"
               "       editors-demo clip-sheet MOVIE [--range START,END] --png-dir DIR\n"
               "       editors-demo clip-sheet MOVIE --first-thumbnail\n";
}

int usage() { return brimlark::tools::refuseWithUsage(usageText()); }

struct Options {
    std::string movie;
    std::optional<TimeRange> trim;
    std::vector<TimeRange> deletions;
    std::optional<TimeRange> selection;
    double playhead = 0;
    int width = 900;
    std::string png;
};

// Words 0 to 2 are the program, the subcommand and the movie, so the options start at index 3 and
// go in name and value pairs: with "--width 640 --png o.png" the names sit at 3 and 5. An option
// given twice keeps its last value, except --delete, which adds a cut each time. Any refusal is an
// empty result, which runTool turns into the usage text.
std::optional<Options> parse(const std::vector<std::string>& words) {
    if (words.size() < 3 || words[1] != "trim-timeline") return std::nullopt;
    Options options;
    options.movie = words[2];
    for (size_t i = 3; i < words.size(); i += 2) {
        // A name without its value is refused here, which also keeps words[i + 1] in range.
        if (i + 1 >= words.size()) return std::nullopt;
        const std::string& name = words[i];
        const std::string& value = words[i + 1];
        if (name == "--png") {
            options.png = value;
        } else if (name == "--playhead") {
            const auto seconds = number(value);
            if (!seconds) return std::nullopt;
            options.playhead = *seconds;
        } else if (name == "--width") {
            const auto width = number(value);
            // The bounds are checked before the conversion to int, which drops a fraction: 640.7
            // becomes 640.
            if (!width || *width < 100 || *width > 8000) return std::nullopt;
            options.width = int(*width);
        } else {
            // Every other option takes a range, so the value is parsed before the name is known to
            // be valid; an unknown name is refused either way.
            const auto range = pair(value);
            if (!range) return std::nullopt;
            if (name == "--trim") options.trim = range;
            else if (name == "--delete") options.deletions.push_back(*range);
            else if (name == "--select") options.selection = range;
            else return std::nullopt;
        }
    }
    // Checked after the loop because --png may stand anywhere among the options.
    if (options.png.empty()) return std::nullopt;
    return options;
}

// Gives 0 for a missing, negative or unreadable length. runTool tests for that 0 before it divides
// by the duration or waits for thumbnails.
double durationOf(const std::string& movie) {
    try {
        return std::max(platform::probeMovie(movie).durationSeconds.value_or(0), 0.0);
    } catch (const std::exception&) {
        return 0;  // an unreadable recording has no length: the strip stays empty
    }
}

} // namespace

static int runTool(int argc, char** argv) {
    const std::vector<std::string> words(argv, argv + argc);
    // QApplication picks its platform plugin while it is constructed, so the variable has to be
    // set before that. A value the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is shown the program name alone, so it does not try to interpret the tool's own options.
    // It keeps a reference to this count, which therefore has to live as long as the application
    // object.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    brimlark::installDarkLook();  // the application's own look
    if (words.size() > 1 && words[1] == "trim-editor") return runTrimEditorDemo(words);
    if (words.size() > 1 && words[1] == "clip-sheet") return runClipSheetDemo(words);
    const auto options = parse(words);
    if (!options) return usage();

    const double duration = durationOf(options->movie);
    TrimEditModel model;
    model.loadDuration(duration);
    if (options->trim) {
        model.pushUndoState();  // as a handle drag does
        model.setTrim(options->trim->lower, options->trim->upper);
    }
    // The cuts are made one after another in command-line order, so a later --delete works on the
    // model as the earlier ones left it.
    for (const TimeRange& cut : options->deletions) {
        model.setSelection(cut);
        model.deleteSelection();
    }
    // Runs without --select too: the empty optional then makes sure that no range from the cut
    // loop stays marked.
    model.setSelection(options->selection);

    TrimTimelineView view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, ReviewTheme::windowBackground());
    view.setPalette(palette);
    view.setAutoFillBackground(true);
    view.resize(options->width, TrimTimelineView::kPreferredHeight);
    view.setTrimRange(model.durationSeconds(), model.trimIn(), model.trimOut());
    view.setDeletions(model.deletions());
    view.setSelection(model.selection());
    // The strip takes the playhead as a fraction of the length: 3 seconds into a 12 second movie
    // is 0.25. An empty recording uses 0 instead of dividing by zero.
    view.setPlayhead(duration > 0 ? options->playhead / duration : 0);

    if (duration > 0) {
        // The callbacks below hold references to these locals, so the function must stay here
        // until both kinds of result are in. Either may finish first; the one that comes second
        // ends the loop. A quit before exec has no effect, so that last callback has to arrive
        // from the running loop.
        QEventLoop loop;
        bool thumbnailsDone = false, waveformDone = false;
        std::vector<QImage> thumbnails;
        generateTimelineVisuals(options->movie, duration, &view,
                                {.thumbnail =
                                     [&](QImage image) {
                                         thumbnails.push_back(std::move(image));
                                         view.setThumbnails(thumbnails);
                                     },
                                 .thumbnailReplaced =
                                     [&](int place, QImage image) {
                                         // The place must be that of a thumbnail already
                                         // delivered, since at() throws for an index past the ones
                                         // collected so far.
                                         thumbnails.at(size_t(place)) = std::move(image);
                                         view.setThumbnails(thumbnails);
                                     },
                                 .thumbnailsFinished =
                                     [&](int) {
                                         thumbnailsDone = true;
                                         if (waveformDone) loop.quit();
                                     },
                                 .waveform =
                                     [&](std::vector<float> levels) {
                                         view.setWaveform(std::move(levels));
                                         waveformDone = true;
                                         if (thumbnailsDone) loop.quit();
                                     }});
        loop.exec();
    }

    const QImage picture = view.grab().toImage();
    if (const int status = writePng(picture, options->png)) return status;
    std::cout << "duration " << duration << " s, " << view.thumbnails().size() << " thumbnails, "
              << view.waveform().size() << " waveform bars, kept";
    for (const TimeRange& range : model.keptRanges()) std::cout << " [" << range.lower << ", " << range.upper << "]";
    // These are the image's pixels, not points: at a device pixel ratio of 2, a strip 900 pt wide
    // gives a picture 1800 wide.
    std::cout << "\n" << options->png << " " << picture.width() << "x" << picture.height() << "\n";
    return 0;
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("editors-demo", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
