// Whole exports on movies made at run time: sizes, codecs, limits, the framed
// and captioned pictures, and what a failure leaves.
#include "app/composition/CompositionRenderer.h"
#include "app/composition/FrameStyleRenderer.h"
#include "app/export/ExportEngine.h"
#include "platform/foundation/AtomicFile.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// These tests run real exports on small generated movies, then read the results back with ffprobe
// and as decoded pictures. Each test builds its sources in a temporary folder and passes a request
// and an environment to exportRecording, or to planRecordingExport when the decisions are enough
// and no encoding is needed. The environment starts out with no captions, a fixed screen size and
// no desktop picture, so results do not depend on the machine; tests replace single entries to add
// captions or limit the presets. Solid colours and marked edges let a few sampled pixels show
// whether a picture was cut, moved or covered.
struct FixedScreen final : ScreenInfo {
    std::optional<Size> mainScreenSize() const override { return Size{1920, 1080}; }
};
struct NoDesktop final : DesktopPicture {
    std::optional<QImage> image() const override { return std::nullopt; }
};
// The environment holds pointers to these two, so they live at namespace scope and outlast every
// export that uses them.
const FixedScreen kScreen;
const NoDesktop kDesktop;

// Answers for the captions, screen and desktop that an export would otherwise take from the
// machine it runs on. It is returned by value, so a test can change its own copy without affecting
// the others.
ExportEnvironment quietEnvironment() {
    ExportEnvironment environment;
    environment.captionTrack = [](const std::string&) { return std::optional<CaptionTrack>(); };
    environment.screens = &kScreen;
    environment.desktop = &kDesktop;
    return environment;
}

// The output format drops keys and section headers, leaving one bare value per line. Each value
// ends with a newline, which is why the expected strings do too, as in "1920\n1080\n".
std::string probe(const fs::path& movie, const std::string& selector, const std::string& entries) {
    return runFfprobe(movie, {"-select_streams", selector, "-show_entries", "stream=" + entries, "-of",
                              "default=noprint_wrappers=1:nokey=1"});
}

// Reads the container's duration, which covers the longest track; a single track that is too short
// does not show here. The conversion ignores the newline after the number.
double durationOf(const fs::path& movie) {
    return std::stod(runFfprobe(movie, {"-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1"}));
}

// Decodes the one picture at the given time into a PNG and loads it. If no picture could be
// written, the returned image is null and has no size, so callers that compare pixels by position
// check the size first.
QImage frameAt(const fs::path& movie, double seconds, const fs::path& png) {
    runFfmpeg({"-ss", std::to_string(seconds), "-i", movie.string(), "-frames:v", "1", png.string()});
    return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
}

// Compares channel by channel. Lossy H.264 and the trip through YUV shift even flat colours a
// little, so exact equality would fail; the default of 40 still keeps the colours used here well
// apart.
bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A 1280 × 800 blue picture with a red column at its left edge and a green one at its right.
void makeMarkedMovie(const fs::path& path, double seconds) {
    // The right marker starts at 1280 - 48 = 1232, so both are 48 wide and touch their edge. Any
    // cut at the sides narrows or removes one of them.
    runFfmpeg({"-f", "lavfi", "-i", "color=c=0x2040C0:s=1280x800:r=30:d=" + std::to_string(seconds), "-vf",
               "drawbox=x=0:y=0:w=48:h=800:color=red:t=fill,drawbox=x=1232:y=0:w=48:h=800:color=0x00FF00:t=fill",
               "-c:v", "libx264", "-pix_fmt", "yuv420p", path.string()});
}

// Lists everything in the folder but the one expected name. The iterator also returns names that
// start with a dot, so hidden temporary files are caught.
std::vector<std::string> leftovers(const fs::path& folder, const std::string& keep) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

TEST(ExportEngine, EachDestinationGetsItsSizeAndCodecs) {
    TemporaryFolder folder;
    const fs::path source = folder / "rec.mp4";
    makeTestMovie(source, {.seconds = 1, .width = 1280, .height = 800, .tones = {{440}}});
    struct Case {
        ExportDestination destination;
        const char* size;
    };
    // Without a frame, a file export keeps the source's own 1280x800, while the other two are
    // brought to their fixed sizes.
    const Case cases[] = {{ExportDestination::youtube, "1920\n1080\n"},
                          {ExportDestination::tiktok, "1080\n1920\n"},
                          {ExportDestination::file, "1280\n800\n"}};
    for (const auto& c : cases) {
        std::vector<double> progress;
        // Neither "out" nor "nested" exists on the first round, so the export has to create the
        // whole chain of folders.
        const fs::path out = exportRecording({.source = source,
                                              .outputFolder = folder / "out" / "nested",
                                              .destination = c.destination,
                                              .onProgress = [&](double f) { progress.push_back(f); }},
                                             quietEnvironment());
        EXPECT_EQ(out, folder / "out" / "nested" / exportFileName("rec", c.destination));
        EXPECT_EQ(probe(out, "v:0", "width,height"), c.size);
        EXPECT_EQ(probe(out, "v:0", "codec_name"), "h264\n");
        EXPECT_EQ(probe(out, "a:0", "codec_name"), "aac\n");
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 1.0);
        // Completion is reported once and last: a second 1.0 would tell a listener twice that the
        // export had finished.
        EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0), 1);
    }
}

TEST(ExportEngine, LongMoviesAreCutToTheDestinationsLimit) {
    TemporaryFolder folder;
    const fs::path source = folder / "long.mp4";
    // At 95 s the movie is over the 90 s limit of reels but under 180 for tiktok and 140 for x, so
    // one source covers both outcomes. The tiny picture at 5 frames a second means only 475 frames
    // to make.
    makeTestMovie(source, {.seconds = 95, .width = 64, .height = 36, .frameRate = 5, .tones = {{440}}});
    struct Case {
        ExportDestination destination;
        std::optional<double> limit;
    };
    for (const Case& c : {Case{ExportDestination::reels, 90.0}, Case{ExportDestination::tiktok, {}},
                          Case{ExportDestination::x, {}}, Case{ExportDestination::youtube, {}}}) {
        const auto plan = planRecordingExport({.source = source, .outputFolder = folder.path(), .destination = c.destination},
                                              quietEnvironment());
        // A range is set only when there is something to cut; a movie within its limit, or a
        // destination without one, gets none.
        EXPECT_EQ(plan.session.range.has_value(), c.limit.has_value());
        if (plan.session.range) {
            EXPECT_EQ(plan.session.range->durationSeconds, c.limit);
        }
    }
    // A stream copy keeps this quick; the cut is the same for every preset.
    auto copyOnly = quietEnvironment();
    // Refusing every other preset drives the choice down to passthrough.
    copyOnly.isCompatible = [](ExportPreset preset, const Composition&, const std::optional<VideoComposition>&) {
        return preset == ExportPreset::passthrough;
    };
    const fs::path out =
        exportRecording({.source = source, .outputFolder = folder.path(), .destination = ExportDestination::reels}, copyOnly);
    // The tolerance leaves room for a copy that ends on a whole frame, 0.2 s apart here, and is
    // still far from the uncut 95 s.
    EXPECT_NEAR(durationOf(out), 90, 0.5);
}

// A movie whose stamps begin at 2 s is exported from its first instant for its own length: nothing
// before it, nothing of its end lost.
TEST(ExportEngine, AMovieStartingLateIsExportedFromItsFirstInstant) {
    TemporaryFolder folder;
    const fs::path source = folder / "late.mp4";
    // Both tracks last 3 s but their stamps run from 2 to 5. Counting from zero would give either
    // a 5 s movie with an empty start or one that loses its last 2 s.
    makeUnevenMovie(source, {.pictures = 3, .sound = 3, .startsAt = 2});
    const fs::path out =
        exportRecording({.source = source, .outputFolder = folder / "out", .destination = ExportDestination::file},
                        quietEnvironment());
    EXPECT_NEAR(durationOf(out), 3, 0.05);
    // Each track is measured by itself, because the container's duration would hide one that is
    // shorter than the other.
    EXPECT_NEAR(std::stod(probe(out, "v:0", "duration")), 3, 0.05);
    EXPECT_NEAR(std::stod(probe(out, "a:0", "duration")), 3, 0.05);
}

TEST(ExportEngine, AFramedTikTokShowsTheWholeCardOnItsBackground) {
    TemporaryFolder folder;
    const fs::path source = folder / "window.mp4";
    makeMarkedMovie(source, 1);
    FrameStyle style = FrameStyle::enabledDefault();
    // This yellow is far from the blue picture and from the red and green markers, so a sampled
    // pixel belongs clearly to the card or to the background.
    style.background = FrameBackground::solid("#F0C020");
    style.layout = FrameLayout::centered;
    style.cornerRadius = 0.05;
    style.shadow = true;
    const auto plan = planRecordingExport(
        {.source = source, .outputFolder = folder.path(), .destination = ExportDestination::tiktok, .frameStyle = style},
        quietEnvironment());
    EXPECT_TRUE(plan.framed);
    // Framing and filling exclude each other: filling 1080x1920 from this source would scale it by
    // 2.4 and cut off both markers.
    EXPECT_FALSE(plan.filled);
    ASSERT_TRUE(plan.session.videoComposition);
    EXPECT_EQ(plan.session.videoComposition->renderSize, (Size{1080, 1920}));

    const fs::path out = exportRecording(
        {.source = source, .outputFolder = folder.path(), .destination = ExportDestination::tiktok, .frameStyle = style},
        quietEnvironment());
    const QImage frame = frameAt(out, 0.5, folder / "tiktok.png");
    ASSERT_EQ(frame.size(), QSize(1080, 1920));
    // The card: 1080 − 2 × 75.6 wide, centred; its edges carry the source's markers, uncut.
    const Rect card = FrameStyleRenderer::cardRect({1280, 800}, {1080, 1920}, style);
    // The card's rectangle has y growing upwards while image rows count down from the top, so both
    // values are subtracted from the height of 1920. The card's maxY thus becomes its top row.
    const int top = static_cast<int>(1920 - card.maxY()), middle = static_cast<int>(1920 - card.midY());
    // The card is 928.8 wide for a 1280 source, so a 48 wide marker shrinks to about 35. Six
    // pixels in from the edge is well inside it and clear of the blended border.
    EXPECT_TRUE(near(frame.pixelColor(static_cast<int>(card.minX()) + 6, middle), Qt::red));
    EXPECT_TRUE(near(frame.pixelColor(static_cast<int>(card.maxX()) - 6, middle), QColor(0, 255, 0)));
    EXPECT_TRUE(near(frame.pixelColor(540, middle), QColor(0x20, 0x40, 0xC0)));
    // The samples sit 4 pixels in from each corner of the frame, where only the background can be
    // if the card is centred and keeps its margins.
    for (const QPoint corner : {QPoint(4, 4), QPoint(1075, 4), QPoint(4, 1915), QPoint(1075, 1915)})
        EXPECT_TRUE(near(frame.pixelColor(corner), QColor(0xF0, 0xC0, 0x20))) << corner.x() << "," << corner.y();
    // The card's rounded corner shows the background, not the picture.
    EXPECT_FALSE(near(frame.pixelColor(static_cast<int>(card.minX()) + 1, top + 1), Qt::red));
}

// An export composes in 4:2:0 when nothing but the frame lies over the picture: a destination it
// fills and a framed one; captions over either are drawn in RGB. The filled picture keeps its
// place: the source's marked edges are neither cut off nor moved.
TEST(ExportEngine, FilledAndFramedExportsComposeIn420UnlessCaptionsLieOverThem) {
    TemporaryFolder folder;
    const fs::path source = folder / "window.mp4";
    makeMarkedMovie(source, 1);
    CaptionTrack track{.enabled = true};
    // The plan is made for the whole movie, so a caption covering only part of it is enough to
    // move the entire export to RGB.
    track.segments = {CaptionSegment{.startTime = 0.2, .endTime = 0.8, .text = "hello there"}};
    struct Case {
        const char* name;
        ExportDestination destination;
        bool framed, captioned, in420;
    };
    const Case cases[] = {
        {"filled", ExportDestination::youtube, false, false, true},
        {"framed", ExportDestination::tiktok, true, false, true},
        {"filled, captioned", ExportDestination::youtube, false, true, false},
        {"framed, captioned", ExportDestination::tiktok, true, true, false},
    };
    for (const Case& c : cases) {
        auto environment = quietEnvironment();
        // The lambda refers to the track in the enclosing test, which outlives every plan made in
        // this loop.
        if (c.captioned) environment.captionTrack = [&](const std::string&) { return std::optional(track); };
        const auto plan = planRecordingExport({.source = source,
                                               .outputFolder = folder.path(),
                                               .destination = c.destination,
                                               .frameStyle = c.framed ? std::optional(FrameStyle::enabledDefault())
                                                                      : std::nullopt},
                                              environment);
        EXPECT_EQ(plan.filled, !c.framed) << c.name;
        EXPECT_EQ(plan.captioned, c.captioned) << c.name;
        // The next check dereferences the composition, so the test has to stop here if there is
        // none.
        ASSERT_TRUE(plan.session.videoComposition) << c.name;
        // A null compositor means that the composition cannot be drawn in 4:2:0 and takes the RGB
        // path.
        EXPECT_EQ(exportPictureCompositor(*plan.session.videoComposition) != nullptr, c.in420) << c.name;
    }

    const fs::path out =
        exportRecording({.source = source, .outputFolder = folder / "out", .destination = ExportDestination::youtube},
                        quietEnvironment());
    const QImage frame = frameAt(out, 0.5, folder / "youtube.png");
    ASSERT_EQ(frame.size(), QSize(1920, 1080));
    // Scaled by 1.5 and cut evenly above and below: the red column is 72 wide at the left edge, the
    // green one at the right, the blue between them reaches the top and the bottom.
    const QColor blue(0x20, 0x40, 0xC0), green(0, 255, 0);
    // The edges between colours lie at 48 x 1.5 = 72 and 1232 x 1.5 = 1848. The samples keep 5 to
    // 7 pixels away from them, since scaling and halved chroma blur an edge. The rows near the top
    // and bottom would show a bar if the picture did not cover the full height.
    for (const int y : {2, 540, 1077}) {
        EXPECT_TRUE(near(frame.pixelColor(2, y), Qt::red)) << y;
        EXPECT_TRUE(near(frame.pixelColor(66, y), Qt::red)) << y;
        EXPECT_TRUE(near(frame.pixelColor(78, y), blue)) << y;
        EXPECT_TRUE(near(frame.pixelColor(960, y), blue)) << y;
        EXPECT_TRUE(near(frame.pixelColor(1841, y), blue)) << y;
        EXPECT_TRUE(near(frame.pixelColor(1853, y), green)) << y;
        EXPECT_TRUE(near(frame.pixelColor(1917, y), green)) << y;
    }
}


TEST(ExportEngine, CaptionsAreBurntInWhileTheyShow) {
    TemporaryFolder folder;
    const fs::path source = folder / "talk.mp4";
    makeMarkedMovie(source, 2);
    auto environment = quietEnvironment();
    CaptionTrack track{.enabled = true, .stylePreset = CaptionStylePreset::boxed, .fontScale = 2};
    // The caption begins and ends inside the 2 s movie, so the same export offers a picture with
    // it and one without.
    track.segments = {CaptionSegment{.startTime = 0.8, .endTime = 1.6, .text = "hello there"}};
    // The track of another recording than the one exported is the one asked for.
    environment.captionTrack = [&](const std::string& path) {
        // Only the path given as captionTrackPath gets a track. An engine that looked up the
        // source's path instead would find nothing and burn in no captions. No file of this name
        // is made; the path serves purely as a key.
        return path == (folder / "captioned.mp4").string() ? std::optional(track) : std::nullopt;
    };
    // White occurs nowhere in the marked movie, so any white pixel in the result must come from
    // the caption box.
    environment.brandColor = [] { return std::optional(QColor(Qt::white)); };

    const fs::path out = exportRecording({.source = source,
                                          .outputFolder = folder / "out",
                                          .destination = ExportDestination::file,
                                          .captionTrackPath = folder / "captioned.mp4"},
                                         environment);
    EXPECT_EQ(probe(out, "v:0", "width,height"), "1280\n800\n");
    // A white box with dark text in the lower part of the picture while the caption lasts, none before.
    const auto whiteInLowerHalf = [](const QImage& frame) {
        // Sampling every second pixel of every second row makes each hit stand for about four
        // pixels, so the 500 asked for below means roughly 2000 white ones.
        int count = 0;
        for (int y = frame.height() / 2; y < frame.height(); y += 2)
            for (int x = 0; x < frame.width(); x += 2)
                if (near(frame.pixelColor(x, y), Qt::white, 30)) ++count;
        return count;
    };
    EXPECT_GT(whiteInLowerHalf(frameAt(out, 1.2, folder / "during.png")), 500);
    // The count can be exactly zero because blue, red and green each differ from white by far more
    // than the tolerance of 30 in some channel.
    EXPECT_EQ(whiteInLowerHalf(frameAt(out, 0.3, folder / "before.png")), 0);
}

TEST(ExportEngine, AFailedExportKeepsTheOldFileAndLeavesNothing) {
    TemporaryFolder folder;
    const fs::path source = folder / "rec.mp4";
    makeTestMovie(source, {.seconds = 2, .width = 320, .height = 200, .tones = {{440}}});
    const fs::path out = folder / "out";
    fs::create_directories(out);
    const fs::path old = out / "rec.youtube.mp4";
    // The earlier export has the very name the new one will use, so writing straight to the target
    // would destroy it.
    std::ofstream(old) << "the export before";

    // Stopped halfway: the session fails, the engine reports no 1.0.
    std::stop_source stop;
    std::vector<double> progress;
    try {
        exportRecording({.source = source,
                         .outputFolder = out,
                         .destination = ExportDestination::youtube,
                         .onProgress = [&](double f) {
                             progress.push_back(f);
                             // The stop is requested from within the first progress report, when
                             // the export is certainly under way. Asking again on later reports
                             // has no further effect.
                             stop.request_stop();
                         },
                         .stop = stop.get_token()},
                        quietEnvironment());
        ADD_FAILURE() << "a stopped export returned";
    } catch (const Error& e) {
        EXPECT_EQ(e.domain(), ExportSheetError::kErrorDomain);
        // A stop arrives as the same error as any other session failure, so callers need no
        // separate path for it.
        EXPECT_EQ(e.code(), ExportSheetError::sessionFailed);
        EXPECT_TRUE(e.message().starts_with("Export failed: ")) << e.message();
    }
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0), 0);
    EXPECT_EQ(readFile(old), "the export before");
    // The old file is the only entry allowed; a temporary left behind by the stopped session would
    // be listed here.
    EXPECT_EQ(leftovers(out, "rec.youtube.mp4"), std::vector<std::string>());
}

TEST(ExportEngine, BadSourcesAndFoldersAreRefusedWithoutWriting) {
    TemporaryFolder folder;
    const fs::path silent = folder / "silent.mp4", fifo = folder / "fifo.mp4", text = folder / "text.mp4",
                   good = folder / "good.mp4", fileInTheWay = folder / "taken";
    makeTestMovie(silent, {.seconds = 1, .width = 0, .tones = {{440}}});
    makeTestMovie(good, {.seconds = 1, .width = 160, .height = 100});
    // Opening a FIFO for reading blocks until a writer appears, and none ever does here. The
    // source must therefore be recognised as no regular file before it is opened, or the test
    // would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(text) << "no movie";
    std::ofstream(fileInTheWay) << "a file";
    const fs::path out = folder / "out";

    struct Case {
        fs::path source, folder;
        std::string domain;
    };
    // An empty domain accepts any Error, for the rows where only the refusal itself matters. The
    // two rows with a good movie fail on the folder instead, once because it is a file and once
    // because a parent is.
    const Case cases[] = {
        {silent, out, ExportSheetError::kErrorDomain},  // no video track
        {text, out, ExportSheetError::kErrorDomain},    // no movie at all: no video track either
        {fifo, out, ""},                                // not a regular file: the engine's error
        {folder.path(), out, ""},
        {good, fileInTheWay, "POSIX"},                  // the output folder is a file
        {good, fileInTheWay / "below", "POSIX"},
    };
    for (const auto& c : cases) {
        try {
            exportRecording({.source = c.source, .outputFolder = c.folder, .destination = ExportDestination::file},
                            quietEnvironment());
            ADD_FAILURE() << c.source << " was exported";
        } catch (const Error& e) {
            if (!c.domain.empty()) {
                EXPECT_EQ(e.domain(), c.domain) << c.source << ": " << e.describe();
            }
        }
    }
    // Every row that names this folder has a bad source, so its absence shows that sources are
    // checked before the output folder is created.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(readFile(fileInTheWay), "a file");
}
