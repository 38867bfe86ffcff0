// editors-demo clip-sheet MOVIE [--range START,END] --png-dir DIR
// editors-demo clip-sheet MOVIE --first-thumbnail
//
// The create-clip sheet on a recording with the real player, over a window of its own: the range
// is set as the handles would set it, then the sheet is walked through Create clip, Details and
// Creating (a real export beside the movie) to Ready, with a picture of each pane in DIR
// (trim.png, details.png, creating.png, ready.png). "Copy link" is pressed last and the clipboard's
// text printed. With --first-thumbnail it only opens the sheet and prints how long the timeline
// took to show its first picture. Runs without a display unless QT_QPA_PLATFORM says otherwise.
#include "ClipSheetDemo.h"

#include "DemoSupport.h"

#include "app/composition/CompositionPlayer.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/ReviewTheme.h"
#include "app/editors/CreateClipSheet.h"
#include "platform/desktop/Clipboard.h"
#include "platform/media/MovieProbe.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>

namespace brimlark {

namespace {

int clipSheetDemoUsage() {
    std::cerr << "usage: editors-demo clip-sheet MOVIE [--range START,END] --png-dir DIR\n"
                 "       editors-demo clip-sheet MOVIE --first-thumbnail\n";
    return 2;
}


bool press(CreateClipSheet* sheet, const char* title) {
    QPushButton* button = sheet->button(QString::fromUtf8(title));
    if (!button) {
        std::cerr << "editors-demo: no \"" << title << "\" button\n";
        return false;
    }
    button->click();
    return true;
}

bool shoot(CreateClipSheet* sheet, const std::filesystem::path& folder, const char* name) {
    QApplication::processEvents();
    const QImage picture = sheet->grab().toImage();
    const std::filesystem::path path = folder / name;
    if (writePng(picture, path.string()) != 0) return false;
    std::cout << path.string() << " " << picture.width() << "x" << picture.height() << "\n";
    return true;
}

// The player shows the picture at its current time.
bool previewSettled(const CreateClipSheet* sheet) {
    const auto* player = qobject_cast<const CompositionPlayer*>(sheet->player());
    const auto shown = player ? player->shownSeconds() : std::nullopt;
    return shown && std::abs(*shown - sheet->player()->currentTime()) < 0.1;
}

} // namespace

int runClipSheetDemo(const std::vector<std::string>& words) {
    if (words.size() < 3) return clipSheetDemoUsage();
    std::optional<TimeRange> range;
    std::filesystem::path pngDir;
    bool firstThumbnail = false;
    for (size_t i = 3; i < words.size(); ++i) {
        if (words[i] == "--first-thumbnail") {
            firstThumbnail = true;
            continue;
        }
        if (i + 1 >= words.size()) return clipSheetDemoUsage();
        const std::string& value = words[++i];
        if (words[i - 1] == "--png-dir") pngDir = value;
        else if (words[i - 1] == "--range" && (range = pair(value)) && range->lower < range->upper) continue;
        else return clipSheetDemoUsage();
    }
    if (pngDir.empty() && !firstThumbnail) return clipSheetDemoUsage();

    QWidget window;  // the recording's window the sheet is attached to
    applyDarkWindowLook(&window, ReviewTheme::windowBackground());
    window.resize(900, 700);
    window.show();
    Capture capture;
    capture.path = std::filesystem::absolute(words[2]).string();
    CreateClipSheet::Callbacks callbacks{
        .onShareClip = [](const std::filesystem::path& clip) { std::cout << "share " << clip.string() << "\n"; },
        .onCopyLink =
            [](const std::filesystem::path& clip) {
                platform::systemClipboard().copyText(QFile::decodeName(clip.c_str()));
                std::cout << "copied " << clip.string() << "\n";
            },
        .onViewClip = [](const std::filesystem::path& clip) { std::cout << "viewed " << clip.string() << "\n"; },
        .onBackToRecording = [] { std::cout << "back to recording\n"; },
        .onCancel = [] { std::cout << "cancelled\n"; }};
    QElapsedTimer opened;
    opened.start();
    const QPointer<CreateClipSheet> sheet = CreateClipSheet::present(&window, capture, callbacks);

    if (firstThumbnail) {
        if (!waitFor([&] { return sheet->timeline() && !sheet->timeline()->model().thumbnails().empty(); }, 120000)) {
            std::cerr << "editors-demo: no thumbnail arrived\n";
            return 1;
        }
        std::cout << "first thumbnail after " << opened.nsecsElapsed() / 1e9 << " s\n";
        return 0;
    }

    std::error_code error;
    std::filesystem::create_directories(pngDir, error);
    if (!waitFor([&] { return sheet->assetDuration() > 0; }, 30000)) {
        std::cerr << "editors-demo: the recording's length could not be read\n";
        return 1;
    }
    const double duration = sheet->assetDuration();
    const std::size_t planned = planClipThumbnails(sheet->timeline()->width(), sheet->timeline()->height()).fractions.size();
    waitFor([&] { return sheet->timeline()->model().thumbnails().size() >= planned; }, 60000);
    if (range) {
        // As dragging the start handle, then the end handle, would.
        ClipTimelineView* timeline = sheet->timeline();
        timeline->configure(duration, range->lower, range->upper);
        const double start = timeline->model().start(), end = timeline->model().end();
        timeline->onTrimChanged(start, end);
        timeline->onHandleSeek(start);
    }
    waitFor([&] { return previewSettled(sheet); }, 10000);
    if (!shoot(sheet, pngDir, "trim.png")) return 1;

    if (!press(sheet, "Create clip")) return 1;
    waitFor([&] { return !sheet->clipThumbnail().isNull(); }, 30000);
    if (!shoot(sheet, pngDir, "details.png")) return 1;

    if (!press(sheet, "Create clip")) return 1;
    // The pane as soon as it is up, then again if the bar moves before the clip is done.
    if (!shoot(sheet, pngDir, "creating.png")) return 1;
    waitFor([&] { return sheet->pane() != CreateClipSheet::Pane::creating || sheet->progressBar()->value() > 0; }, 600000);
    if (sheet->pane() == CreateClipSheet::Pane::creating && !shoot(sheet, pngDir, "creating.png")) return 1;
    waitFor([&] { return sheet->pane() != CreateClipSheet::Pane::creating; }, 600000);
    if (sheet->pane() != CreateClipSheet::Pane::ready || !sheet->clipOutput()) {
        std::cerr << "editors-demo: the clip was not written\n";
        return 1;
    }
    if (!shoot(sheet, pngDir, "ready.png")) return 1;
    const std::filesystem::path clip = *sheet->clipOutput();
    const auto facts = platform::probeMovie(clip);
    std::cout << "clip " << clip.string() << ", " << facts.durationSeconds.value_or(0) << " s\n";

    if (!press(sheet, "Copy link")) return 1;
    waitFor([&] { return !sheet; }, 5000);
    QApplication::processEvents();
    std::cout << "clipboard \"" << QApplication::clipboard()->text().toStdString() << "\"\n";
    return 0;
}

} // namespace brimlark
