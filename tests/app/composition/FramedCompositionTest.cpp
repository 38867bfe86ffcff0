// Framed recordings as one composition, on movies made at run time: where the
// camera lands on the timeline, what is left out and when, and the frames the
// renderer draws from it.
#include "app/composition/CompositionRenderer.h"
#include "app/composition/Exporter.h"
#include "app/composition/FrameLayers.h"
#include "app/composition/FrameStyleRenderer.h"
#include "app/composition/FramedComposition.h"
#include "app/composition/WebcamCompositor.h"
#include "platform/media/MovieReader.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/stat.h>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// Pins the screen to 1920 x 1080, so canvas sizes worked out from it are the same on each machine
// that runs the tests.
class FixedScreen final : public ScreenInfo {
public:
    std::optional<Size> mainScreenSize() const override { return Size{1920, 1080}; }
};

// The flag is set by hand because a style with enabled off is not framed at all, as the "style
// off" case below shows; the tests then don't lean on what the default holds.
FrameStyle enabledStyle() {
    FrameStyle style = FrameStyle::enabledDefault();
    style.enabled = true;
    return style;
}

// The offset goes in untouched, including none, NaN and infinity, so that the code under test has
// to deal with them itself.
RecordingOptions framedOptions(std::optional<double> offset) {
    RecordingOptions options;
    options.frameStyle = enabledStyle();
    options.webcamPosition = "bottom-right";
    options.webcamSize = 200;
    options.webcamShape = "circle";
    options.webcamStartOffset = offset;
    return options;
}

// A movie of one flat colour, so a pixel tells which source drew it.
void makeFlatMovie(const fs::path& path, const std::string& colour, int width, int height, double seconds,
                   bool withAudio) {
    // The source runs at 20 pictures a second. That rate carries through to the composition, whose
    // frame lasts 30/600 s, and the times picked in the tests below are multiples of that 0.05 s.
    std::vector<std::string> arguments = {"-f", "lavfi", "-i",
                                          "color=c=" + colour + ":s=" + std::to_string(width) + "x" +
                                              std::to_string(height) + ":r=20:d=" + std::to_string(seconds)};
    if (withAudio) {
        // The second input has to come before any codec option: ffmpeg applies options to the next
        // file named, so "-c:a" placed ahead of this "-i" would be read as a decoder for the
        // input.
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", sineSource({}) + ":d=" + std::to_string(seconds)});
        arguments.insert(arguments.end(), {"-c:a", "aac", "-shortest"});
    }
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path.string()});
    runFfmpeg(arguments);
}

// The movies are encoded once for the whole suite and shared, so a test must not change them; one
// that needs a damaged or retagged movie makes its own copy in the folder.
class FramedCompositionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to come first, since the path helpers below all read folder_.
        folder_ = new TemporaryFolder("framed");
        makeFlatMovie(window(), "blue", 320, 240, 10, true);
        // Two seconds longer than the window movie, so even a camera that starts at 0 has to be
        // cut at the window's end. Its lack of sound means an audio track in a composition comes
        // from the window movie.
        makeFlatMovie(camera(), "red", 160, 120, 12, false);
        makeFlatMovie(silent(), "blue", 320, 240, 2, false);
        makeFlatMovie(folder() / "landscape.mp4", "blue", 1920, 1080, 1, false);
        // The stream is copied and just its rotation tag is set: the coded pictures stay 1920 x
        // 1080 while the upright picture is 1080 x 1920.
        runFfmpeg({"-i", (folder() / "landscape.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                   rotated().string()});
    }
    static void TearDownTestSuite() { delete folder_; }

    static fs::path folder() { return folder_->path(); }
    static fs::path window() { return folder() / "window.mp4"; }
    static fs::path camera() { return folder() / "window.webcam.mov"; }
    static fs::path silent() { return folder() / "silent.mp4"; }
    static fs::path rotated() { return folder() / "rotated.mp4"; }

    // Passing no render size lets the canvas follow from the content and the screen; tests that
    // want a fixed canvas call makeWebcamFrameComposition themselves.
    static std::optional<FramedComposition> make(const fs::path& movie, std::optional<fs::path> webcam,
                                                 std::optional<double> offset) {
        return makeWebcamFrameComposition(movie, webcam, framedOptions(offset), enabledStyle(), 1440, std::nullopt,
                                          FixedScreen());
    }

    static TemporaryFolder* folder_;
};

TemporaryFolder* FramedCompositionTest::folder_ = nullptr;

// Runs one window and camera pair through a table of offsets. An offset inside the window's 10 s
// gives a second video track that starts there and ends with the window; one at or past the end
// gives no camera track, yet the movie is still framed.
TEST_F(FramedCompositionTest, CameraPlacementOnTheWindowTimeline) {
    // NaN compares false with everything, so a plain "offset < 0" test would let it through; it
    // needs its own case.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::optional<double> offset;
        std::optional<MediaTime> insertAt;  // none: no camera
        double cameraEnd = 0;
    };
    // Times are in 1/600 s: 1.25 s is 750 and 3 s is 1800. From 3 s the 12 s camera would run to
    // 15 s, so 7 s of it are used and it ends at 10. An offset of exactly 10 leaves no time to
    // show it. 1e300 s in such units is beyond any 64-bit integer, so it cannot become a MediaTime
    // by a plain conversion.
    const Case cases[] = {
        {"negative offset starts at 0", -2.5, MediaTime{0, 600}, 10},
        {"missing offset starts at 0", std::nullopt, MediaTime{0, 600}, 10},
        {"not a number starts at 0", kNaN, MediaTime{0, 600}, 10},
        {"a quarter past one", 1.25, MediaTime{750, 600}, 10},
        {"longer camera is cut at the window's end", 3, MediaTime{1800, 600}, 10},
        {"offset at the end", 10, std::nullopt},
        {"offset past the end", 12, std::nullopt},
        {"huge offset", 1e300, std::nullopt},
        {"infinite offset", std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto framed = make(window(), camera(), c.offset);
        ASSERT_TRUE(framed);
        const auto video = framed->composition.tracks(MediaKind::video);
        // Casting to a reference throws if the instruction is of another type, so a wrong one
        // fails the test here. The reference points into framed and is good for this turn of the
        // loop.
        const auto& instruction =
            dynamic_cast<const BrimlarkWebcamInstruction&>(*framed->videoComposition.instructions.at(0));
        EXPECT_EQ(framed->composition.tracks(MediaKind::audio).size(), 1u);
        // The tolerance here and at the camera's end is one picture at 20 a second.
        EXPECT_NEAR(instruction.timeRange.durationSeconds, 10, 0.05);
        if (!c.insertAt) {
            // Without a camera no empty track may stay behind: the ID is the invalid one and the
            // instruction asks for the window's pictures alone, so the renderer never waits for a
            // source that isn't there.
            EXPECT_EQ(video.size(), 1u);
            EXPECT_EQ(framed->webcamTrackID, kInvalidTrackID);
            EXPECT_EQ(instruction.requiredSourceTrackIDs(), std::vector<TrackID>{instruction.windowTrackID});
            continue;
        }
        ASSERT_EQ(video.size(), 2u);
        const CompositionTrack* cameraTrack = framed->composition.track(framed->webcamTrackID);
        // Guards the dereferences that follow; track() gives a pointer that is null when the ID is
        // not found.
        ASSERT_TRUE(cameraTrack);
        ASSERT_EQ(cameraTrack->segments.size(), 1u);
        const CompositionSegment& segment = cameraTrack->segments.front();
        EXPECT_EQ(segment.insertTime, *c.insertAt);
        // Holds for the negative offset too: at -2.5 s the camera is moved to 0 and plays from its
        // own beginning, rather than losing its first 2.5 s.
        EXPECT_EQ(segment.sourceStart.value, 0);
        EXPECT_NEAR(segment.endSeconds(), c.cameraEnd, 0.05);
        // The vectors compare in order, so the window's track has to be listed before the
        // camera's.
        EXPECT_EQ(instruction.requiredSourceTrackIDs(),
                  (std::vector<TrackID>{instruction.windowTrackID, instruction.webcamTrackID}));
    }
}

// Checks that the layout works from the upright picture and not the coded one, that a movie
// without sound can still carry a camera, and that a given render size replaces the computed
// canvas.
TEST_F(FramedCompositionTest, UprightContentSilentMoviesAndTheCanvas) {
    const auto turned = make(rotated(), std::nullopt, std::nullopt);
    ASSERT_TRUE(turned);
    const auto& instruction =
        dynamic_cast<const BrimlarkWebcamInstruction&>(*turned->videoComposition.instructions.at(0));
    EXPECT_EQ(instruction.contentSize, (Size{1080, 1920}));
    EXPECT_EQ(turned->videoComposition.renderSize,
              FrameStyleRenderer::framedCanvasSize({1080, 1920}, std::nullopt, FixedScreen()));
    // The track keeps the movie's rotation as probed, so the turn is still there to be applied
    // when the pictures are drawn.
    EXPECT_EQ(turned->composition.track(turned->windowTrackID)->preferredRotation,
              platform::probeMovie(rotated()).videoTracks.at(0).rotationDegrees);
    // Accepts 90 and 270, because the direction a tag stands for depends on who reads it; 0 and
    // 180 would leave the sides unswapped and fail.
    EXPECT_EQ(turned->composition.track(turned->windowTrackID)->preferredRotation % 180, 90);
    EXPECT_EQ(turned->videoComposition.frameDuration, (MediaTime{30, 600}));  // 20 fps

    // The movie lasts 2 s, so an offset of 0.5 s leaves 1.5 s for the camera.
    const auto silentFramed = make(silent(), camera(), 0.5);
    ASSERT_TRUE(silentFramed);
    EXPECT_TRUE(silentFramed->composition.tracks(MediaKind::audio).empty());
    EXPECT_NE(silentFramed->webcamTrackID, kInvalidTrackID);

    // A fixed destination frames at its own size.
    const auto fixed = makeWebcamFrameComposition(window(), std::nullopt, framedOptions(0), enabledStyle(), 1440,
                                                  Size{1080, 1920}, FixedScreen());
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->videoComposition.renderSize, (Size{1080, 1920}));
}

// Separates two kinds of failure. Without a usable style or movie there is no framed composition
// at all; a bad camera file costs just the camera, and the movie is still framed.
TEST_F(FramedCompositionTest, WhatIsNotFramedAndCamerasThatCannotBeUsed) {
    const fs::path text = folder() / "notes.webcam.mov";
    // The stream is a temporary, so the text is flushed and the file closed by the end of this
    // statement, before anything reads it.
    std::ofstream(text) << "not a movie";
    const fs::path fifo = folder() / "fifo.webcam.mov";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. Code that opened the path without looking at its type first would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path cutShort = folder() / "cut.mp4";
    fs::copy_file(window(), cutShort, fs::copy_options::overwrite_existing);
    // By default ffmpeg writes an MP4's index after the media, so the first third of the file has
    // pictures but nothing that says where they are.
    fs::resize_file(cutShort, fs::file_size(window()) / 3);
    const fs::path audioOnly = folder() / "audio.mp4";
    makeTestMovie(audioOnly, {.seconds = 1, .width = 0, .tones = {{440}}});
    const fs::path tiny = folder() / "tiny.mov";  // PNG pictures: H.264 needs even sides
    // The conversion to rgb24 comes before the crop because formats with shared colour samples
    // cannot be cut down to a single pixel.
    runFfmpeg({"-f", "lavfi", "-i", "color=c=blue:s=2x2:r=20:d=1", "-vf", "format=rgb24,crop=1:1", "-c:v", "png", tiny.string()});

    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = window().string();
    // An offset of 1 s lies well inside the 10 s window, so a camera missing from a result below
    // is due to its file and not to its timing.
    capture.recordingOptions = framedOptions(1);

    struct Case {
        const char* name;
        Capture capture;
        bool framed;
        bool camera;
    };
    std::vector<Case> cases;
    // Each change is made to a fresh copy of the base capture, so the cases don't affect one
    // another and their order doesn't matter.
    const auto with = [&](const char* name, auto change, bool framed, bool camera) {
        Capture c = capture;
        change(c);
        cases.push_back({name, c, framed, camera});
    };
    with("no options", [](Capture& c) { c.recordingOptions.reset(); }, false, false);
    with("no style", [](Capture& c) { c.recordingOptions->frameStyle.reset(); }, false, false);
    with("style off", [](Capture& c) { c.recordingOptions->frameStyle->enabled = false; }, false, false);
    with("movie deleted", [&](Capture& c) { c.path = (folder() / "gone.mp4").string(); }, false, false);
    with("movie cut short", [&](Capture& c) { c.path = cutShort.string(); }, false, false);
    with("audio only", [&](Capture& c) { c.path = audioOnly.string(); }, false, false);
    with("1 x 1 picture", [&](Capture& c) { c.path = tiny.string(); }, false, false);
    with("a folder as the movie", [&](Capture& c) { c.path = folder().string(); }, false, false);
    with("no camera file", [](Capture&) {}, true, false);
    with("camera file missing", [&](Capture& c) { c.webcamVideoPath = (folder() / "x.webcam.mov").string(); }, true, false);
    with("camera file is text", [&](Capture& c) { c.webcamVideoPath = text.string(); }, true, false);
    with("camera file is a FIFO", [&](Capture& c) { c.webcamVideoPath = fifo.string(); }, true, false);
    with("camera file is a folder", [&](Capture& c) { c.webcamVideoPath = folder().string(); }, true, false);
    // The counterpart to the failures above: the same capture with a good camera file must give a
    // camera track, or the cases without one would prove nothing.
    with("camera", [&](Capture& c) { c.webcamVideoPath = camera().string(); }, true, true);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto framed = resolveFramedComposition(c.capture, 1440, std::nullopt, FixedScreen());
        EXPECT_EQ(framed.has_value(), c.framed);
        if (framed) {
            EXPECT_EQ(framed->webcamTrackID != kInvalidTrackID, c.camera);
        }
    }
    EXPECT_EQ(fs::file_size(window()) / 3, fs::file_size(cutShort));  // inputs are only read
}

// Reads the pixel at the bubble's centre just before, at and well after the camera's start. Blue
// there means the window movie drew it, red means the camera did.
TEST_F(FramedCompositionTest, TheBubbleAppearsWhenTheCameraStarts) {
    const auto framed = make(window(), camera(), 1.25);
    ASSERT_TRUE(framed);
    const auto& instruction =
        dynamic_cast<const BrimlarkWebcamInstruction&>(*framed->videoComposition.instructions.at(0));
    const Size render = framed->videoComposition.renderSize;
    // The bubble is placed from the card, and the card from the content and the canvas, so the
    // rectangles have to be computed in this order with the instruction's own values. imageRect
    // then gives the place in the picture's pixels.
    const Rect card = FrameStyleRenderer::cardRect(instruction.contentSize, render, instruction.style);
    const Rect bubble = WebcamBubbleGeometry::bubbleRect(card, instruction.options, instruction.referenceWidth);
    const QPointF centre = FrameStyleRenderer::imageRect(bubble, render.height).center();

    const auto pixelAt = [&](double seconds) {
        // The range is exactly one frame long, so the first next() gives the frame at that time
        // and the second must give nothing.
        CompositionRenderer renderer(framed->composition, framed->videoComposition, seconds,
                                     seconds + framed->videoComposition.frameDuration.seconds());
        auto frame = renderer.next();
        // EXPECT and not ASSERT, which can't be used in a lambda that returns a value. If no frame
        // comes, the empty colour reads as black and fails the checks below as well.
        EXPECT_TRUE(frame);
        EXPECT_FALSE(renderer.next());
        return frame ? QColor(frame->image.pixel(centre.toPoint())) : QColor();
    };
    // The camera's first instant counts as shown: 1.2 s is the last frame without it and 1.25 s,
    // one frame on, already has it.
    const QColor before = pixelAt(1.2), at = pixelAt(1.25), later = pixelAt(5);
    EXPECT_GT(before.blue(), 200) << "window shows under the bubble's place";
    EXPECT_LT(before.red(), 60);
    for (const QColor& camera : {at, later}) {
        EXPECT_GT(camera.red(), 200);
        EXPECT_LT(camera.blue(), 60);
    }
}

// A file that can't be opened reads as an empty string, so a target that had vanished would also
// fail the comparison with the old text.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Exports to a target that already exists, first stopping part way and then letting it finish, and
// last copies the tracks without drawing.
TEST_F(FramedCompositionTest, ExportsAsOneMovieOrACopyAndAStopLeavesTheOldFile) {
    const auto framed = make(window(), camera(), 3);
    ASSERT_TRUE(framed);
    TemporaryFolder out("framed-out");
    const fs::path target = out / "framed.mp4";
    std::ofstream(target) << "the old export";

    std::stop_source stop;
    CompositionExport request{.composition = framed->composition,
                              .videoComposition = framed->videoComposition,
                              .preset = ExportPreset::highestQuality,
                              .target = target,
                              .onProgress = [&](double f) {
                                  // Waiting for a fifth of the progress makes the stop land while
                                  // the export is at work, not before it starts. Later calls may
                                  // ask again, which changes nothing.
                                  if (f > 0.2) stop.request_stop();
                              },
                              .stop = stop.get_token()};
    try {
        Exporter::exportComposition(request);
        ADD_FAILURE() << "not stopped";
    } catch (const Error& error) {
        // A stop must surface as an error that can be told from a real failure, not as a normal
        // return.
        EXPECT_TRUE(platform::isExportCancelled(error)) << error.describe();
    }
    EXPECT_EQ(contents(target), "the old export");
    // The old file must be the sole entry: a partial movie left beside it would show up here.
    EXPECT_EQ(out.entries(), std::vector<std::string>{"framed.mp4"});

    std::vector<double> progress;
    // A stop source can't be reset once asked, and its token would end the second export too. An
    // empty token never asks for a stop.
    request.stop = {};
    request.onProgress = [&](double f) { progress.push_back(f); };
    Exporter::exportComposition(request);
    const Size render = framed->videoComposition.renderSize;
    const auto facts = platform::probeMovie(target);
    ASSERT_EQ(facts.videoTracks.size(), 1u);
    // Sides are rounded down to even numbers: a canvas 641 wide would come out as 640.
    EXPECT_EQ(facts.videoTracks[0].naturalWidth, int(render.width) / 2 * 2);
    EXPECT_EQ(facts.videoTracks[0].naturalHeight, int(render.height) / 2 * 2);
    EXPECT_EQ(facts.audioTrackCount, 1);
    ASSERT_TRUE(facts.durationSeconds);
    EXPECT_NEAR(*facts.durationSeconds, 10, 0.2);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);

    // Passthrough copies the window movie's own tracks; nothing is drawn.
    const fs::path copy = out / "copy.mp4";
    // The composition has two video tracks, yet the copy must have one, still 320 wide like the
    // window movie and not the size of the canvas.
    Exporter::exportComposition({.composition = framed->composition, .preset = ExportPreset::passthrough,
                                 .target = copy, .range = platform::ExportTimeRange{0, 2}});
    const auto copied = platform::probeMovie(copy);
    ASSERT_EQ(copied.videoTracks.size(), 1u);
    EXPECT_EQ(copied.videoTracks[0].naturalWidth, 320);
    ASSERT_TRUE(copied.durationSeconds);
    EXPECT_NEAR(*copied.durationSeconds, 2, 0.2);
}

// An export composes in 4:2:0, where pictures keep their own matrix, only when the camera's is the
// window's; it draws the card and the bubble where the compositor does, in their colours.
TEST_F(FramedCompositionTest, AnExportComposesIn420WhenTheCameraSharesTheWindowsMatrix) {
    const fs::path tagged = folder() / "tagged.webcam.mov";
    // The bitstream filter rewrites the colour tags without encoding again, so this camera has the
    // same pictures as the plain one and differs just in the matrix it claims.
    runFfmpeg({"-i", camera().string(), "-c", "copy", "-bsf:v",
               "h264_metadata=matrix_coefficients=1:colour_primaries=1:transfer_characteristics=1", tagged.string()});
    // If the tag didn't take, the "BT.709 camera" case would test the untagged camera twice.
    ASSERT_TRUE(platform::probeMovie(tagged).videoTracks.at(0).color.bt709Matrix());
    struct Case {
        const char* name;
        std::optional<fs::path> camera;
        bool in420;
        std::optional<Size> renderSize;
    };
    // The last case shares the matrix but is still refused: 4:2:0 keeps one colour sample for each
    // 2 x 2 block, which a 641 x 481 canvas can't be divided into.
    const Case cases[] = {
        {"no camera", std::nullopt, true, std::nullopt},
        {"untagged camera", camera(), true, std::nullopt},
        {"BT.709 camera", tagged, false, std::nullopt},
        {"odd canvas", camera(), false, Size{641, 481}},
    };
    for (const Case& c : cases) {
        const auto framed = makeWebcamFrameComposition(window(), c.camera, framedOptions(0), enabledStyle(), 1440,
                                                       c.renderSize, FixedScreen());
        ASSERT_TRUE(framed) << c.name;
        EXPECT_EQ(exportPictureCompositor(framed->videoComposition) != nullptr, c.in420) << c.name;
    }

    // The camera starts at 0 so that the bubble is already there in the picture read at 0.5 s.
    const auto framed = make(window(), camera(), 0);
    ASSERT_TRUE(framed);
    TemporaryFolder out("framed-420");
    const fs::path target = out / "framed.mp4";
    Exporter::exportComposition({.composition = framed->composition,
                                 .videoComposition = framed->videoComposition,
                                 .target = target,
                                 .range = platform::ExportTimeRange{0, 1}});
    const Size render = framed->videoComposition.renderSize;
    const auto& instruction = dynamic_cast<const BrimlarkWebcamInstruction&>(*framed->videoComposition.instructions.at(0));
    const Rect card = FrameStyleRenderer::cardRect(instruction.contentSize, render, instruction.style);
    const Rect bubble = WebcamBubbleGeometry::bubbleRect(card, instruction.options, instruction.referenceWidth);
    const QPointF cardCentre = FrameStyleRenderer::imageRect(card, render.height).center();
    const QPointF bubbleCentre = FrameStyleRenderer::imageRect(bubble, render.height).center();
    platform::MovieReader reader({.path = target, .video = platform::PixelFormat::bgra, .startSeconds = 0.5});
    std::optional<platform::MovieSample> sample;
    // Passes over samples of other kinds. It also ends when the reader runs out, which the check
    // after it tells apart from a picture found.
    while ((sample = reader.next()) && sample->kind != platform::MovieSample::Kind::video) {}
    ASSERT_TRUE(sample);
    const platform::VideoFrame& picture = sample->video;
    const auto colourAt = [&](QPointF point) {
        // Rows are stride bytes apart, which may be more than width x 4. Each pixel is blue,
        // green, red, alpha in memory, hence the reversed indices in the colour below.
        const std::uint8_t* p = picture.pixels + int(point.y()) * picture.stride + int(point.x()) * 4;
        return QColor(p[2], p[1], p[0]);
    };
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
    };
    EXPECT_TRUE(near(colourAt(cardCentre + QPointF(-40, -20)), Qt::blue)) << colourAt(cardCentre).name().toStdString();
    EXPECT_TRUE(near(colourAt(bubbleCentre), Qt::red)) << colourAt(bubbleCentre).name().toStdString();
}

TEST_F(FramedCompositionTest, FromTheMainThreadTheFilesAreReadOnAWorkerAndTheResultComesBack) {
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = window().string();
    capture.webcamVideoPath = camera().string();
    capture.recordingOptions = framedOptions(1.25);
    // The outer optional tells whether the callback has run, the inner one whether the capture
    // could be framed; a single one would confuse "not yet" with "not framed".
    std::optional<std::optional<FramedComposition>> result;
    resolveFramedCompositionAsync(capture, qApp, [&](std::optional<FramedComposition> framed) {
        // The callback must run on the thread of the object passed as context, which is why the
        // loop below has to keep processing this thread's events.
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        result = std::move(framed);
    });
    // The limit only keeps a broken test from hanging the suite.
    const QDeadlineTimer limit(std::chrono::seconds(60));
    QTimer wake;  // so the limit is looked at while nothing arrives
    wake.start(50);
    while (!result && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    EXPECT_NE((*result)->webcamTrackID, kInvalidTrackID);
}

// A movie whose stamps begin at 2 s, framed for the preview or as a framed recording, shows from its
// first instant: every flash in the card where the source shows it, for the source's whole length.
TEST_F(FramedCompositionTest, AMovieStartingLateIsFramedOnItsOwnTimeLine) {
    const fs::path late = folder() / "late.mp4";
    makeFlashMovie(late, {.irregular = true, .startsAt = 2});
    const FlashTimeline source = flashTimeline(late);
    const auto preview = makeFramePreviewComposition(late, enabledStyle(), FixedScreen());
    ASSERT_TRUE(preview);
    const auto recording = make(late, std::nullopt, std::nullopt);
    ASSERT_TRUE(recording);
    // Holds references, not copies, so preview and recording have to outlive the table.
    const struct {
        const char* name;
        const Composition& composition;
        const VideoComposition& video;
    } cases[] = {
        {"the preview", preview->composition, preview->videoComposition},
        {"the framed recording", recording->composition, recording->videoComposition},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sound and pictures may end at different times; the composition has to last as long as
        // the later of the two.
        EXPECT_NEAR(c.composition.durationSeconds(), std::max(source.picturesEnd, source.soundEnd), 1e-3);
        CompositionRenderer renderer(c.composition, c.video);
        std::vector<double> flashes;
        bool white = false;
        while (auto frame = renderer.next()) {
            const QImage image = displayImage(*frame);
            const bool now = qGray(image.pixel(image.width() / 2, image.height() / 2)) > 128;
            // Counts the change from dark to light, so a flash that spans several frames is noted
            // once, at its first.
            if (now && !white) flashes.push_back(frame->seconds);
            white = now;
        }
        // Has to stop the test on a mismatch, since the loop below indexes both lists together.
        ASSERT_EQ(flashes.size(), source.flashes.size()) << "the first at " << (flashes.empty() ? -1 : flashes.front());
        for (size_t i = 0; i < flashes.size(); ++i)
            EXPECT_NEAR(flashes[i], source.flashes[i], 1.0 / 30 + 1e-3) << "flash " << i;
    }
}

TEST_F(FramedCompositionTest, LayerInstructionsAndAFilterDrawWithoutACompositor) {
    Composition composition;
    const TrackID track = composition.addTrack(MediaKind::video);
    // 1200/600 is 2 s, the same length as the instruction's time range below.
    ASSERT_TRUE(composition.insert(track, {window(), 0, {0, 600}, {1200, 600}, {0, 600}}));
    VideoComposition video;
    video.renderSize = {200, 100};
    video.frameDuration = {30, 600};
    // Shrinks the 320 x 240 picture to 100 x 100, which fills the left half of the canvas and
    // leaves the right half undrawn.
    video.instructions.push_back(std::make_shared<LayerCompositionInstruction>(
        MediaTimeRange{0, 2}, std::vector<LayerInstruction>{{track, QTransform::fromScale(100.0 / 320, 100.0 / 240)}}));
    // The corner pixel lies inside the layer, so finding green or red there instead of blue shows
    // that the filter runs after the layers are drawn.
    video.frameFilter = [](QImage& frame, double seconds) {
        frame.setPixelColor(0, 0, seconds >= 1 ? Qt::red : Qt::green);
    };
    CompositionRenderer renderer(composition, video, 0.9);
    // (2 - 0.9) / 0.05 is 22; the end at 2 s is not itself a frame.
    EXPECT_EQ(renderer.frameCount(), 22);  // 0.9 … 1.95 s in steps of 0.05
    std::vector<double> times;
    while (auto frame = renderer.next()) {
        if (times.empty()) {
            EXPECT_EQ(frame->image.size(), QSize(200, 100));
            EXPECT_EQ(frame->image.pixelColor(0, 0), QColor(Qt::green));
            EXPECT_GT(frame->image.pixelColor(50, 50).blue(), 200);  // the layer
            EXPECT_EQ(frame->image.pixelColor(150, 50), QColor(Qt::black));  // nothing drawn there
        }
        // The time is added after the checks, so the size is the index of the current frame: 0.9 +
        // 3 x 0.05 = 1.05 s, the first one clear of the filter's switch at 1 s.
        if (times.size() == 3) {
            EXPECT_EQ(frame->image.pixelColor(0, 0), QColor(Qt::red));  // 1.05 s
        }
        times.push_back(frame->seconds);
    }
    ASSERT_EQ(times.size(), 22u);
    EXPECT_DOUBLE_EQ(times.front(), 0.9);
    EXPECT_NEAR(times.back(), 1.95, 1e-9);
}

} // namespace
