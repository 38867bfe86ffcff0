// Whole export runs with the application's own services on small recordings
// made at run time: a zoomed recording to two destinations with the web pass,
// a framed recording with its camera, boxed captions in the account's colour,
// captures the run cannot export; and every job on a cut of one picture.
#include "ExportRunFakes.h"
#include "app/composition/Exporter.h"
#include "app/composition/FramedComposition.h"
#include "app/composition/PresentationComposer.h"
#include "app/composition/TrimExport.h"
#include "app/composition/WebCompressor.h"
#include "app/composition/ZoomComposition.h"
#include "app/core/PresentationStore.h"
#include "app/core/StopAtQuit.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "platform/foundation/AtomicFile.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

std::string streams(const fs::path& movie, const std::string& selector, const std::string& entries) {
    return runFfprobe(movie, {"-select_streams", selector, "-show_entries", "stream=" + entries, "-of",
                              "default=noprint_wrappers=1:nokey=1"});
}

struct RunOutcome {
    ExportRunSummary summary;
    std::vector<fs::path> zoomedCopies;
};

// The application's services but those given, with the zoom render watched.
RunOutcome runWithTheApplicationsServices(ExportRunRequest request, ExportRunServices services = {}) {
    RunOutcome outcome;
    std::mutex mutex;
    services.renderZoom = [&](const Capture& capture, const ExportRunServices::Progress& progress,
                              std::stop_token stop) {
        auto copy = PresentationComposer::renderZoomTemp(capture.path, capture.cursorDataPath, progress, stop);
        std::lock_guard g(mutex);
        if (copy) outcome.zoomedCopies.push_back(*copy);
        return copy;
    };
    std::optional<ExportRunSummary> summary;
    ExportRun::start(std::move(request), {.onFinished = [&](const ExportRunSummary& s) { summary = s; }}, services);
    EXPECT_TRUE(waitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            return summary.has_value();
        },
        std::chrono::minutes(5)));
    outcome.summary = summary.value_or(ExportRunSummary{});
    return outcome;
}

// How many pixels of the movie's picture at `seconds`, every fourth on every fourth row, `count` takes.
int pixelsAt(const fs::path& movie, double seconds, const fs::path& png, const std::function<bool(QColor)>& count) {
    runFfmpeg({"-ss", std::to_string(seconds), "-i", movie.string(), "-frames:v", "1", png.string()});
    const QImage frame = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
    int counted = 0;
    for (int y = 0; y < frame.height(); y += 4)
        for (int x = 0; x < frame.width(); x += 4) counted += count(frame.pixelColor(x, y));
    return counted;
}

// The still's colour, far from any frame background, caption box or black.
const QColor kStill(224, 0, 224);

// Where the first track of a kind ends, seconds (its start and its length as ffprobe reads them).
double trackEnd(const fs::path& movie, const std::string& selector) {
    std::istringstream values(runFfprobe(movie, {"-select_streams", selector, "-show_entries", "stream=start_time,duration",
                                                 "-of", "default=noprint_wrappers=1:nokey=1"}));
    double start = 0, duration = 0;
    values >> start >> duration;
    return start + duration;
}

// The colour at the centre of the last picture ffmpeg decodes.
QColor lastPictureCentre(const fs::path& movie, const fs::path& png) {
    runFfmpeg({"-i", movie.string(), "-an", "-fps_mode", "passthrough", "-update", "1", png.string()});
    const QImage picture(QString::fromStdString(png.string()));
    return picture.isNull() ? QColor() : picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// A 640x360 recording of a still screen, 12 s with a tone throughout, held from `heldFrom` until 6 s
// (30 pictures a second before and after; a box moves over them before), and its clip from `from` to
// `to`: one picture when it starts inside the held one.
fs::path makeStillScreenCut(const TemporaryFolder& folder, const std::string& name, double heldFrom, double from,
                            double to) {
    const fs::path still = folder / (name + ".mp4");
    const std::string held = std::to_string(heldFrom - 0.01);
    const std::string heldPicture = std::to_string(std::lround(heldFrom * 30));
    runFfmpeg({"-f", "lavfi", "-i",
               "color=c=0xE000E0:s=640x360:r=30:d=12,format=yuv420p,drawbox=x=t*600:y=20:w=80:h=80:c=yellow:t=fill:"
               "enable='lt(t," + held + ")',select='lt(t," + held + ")+eq(n," + heldPicture + ")+gte(t,5.99)'",
               "-f", "lavfi", "-i", sineSource({440}), "-t", "12", "-fps_mode", "vfr", "-c:v", "libx264", "-g", "60",
               "-bf", "0", "-c:a", "aac", "-ac", "1", still.string()});
    return exportKeptRangesToNewFile(still, {{from, to}}, folder / (name + "-cut.mp4")).written;
}

Capture recordingCapture(const fs::path& movie, bool framed) {
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.source = "window";
    capture.path = movie.string();
    if (framed) {
        RecordingOptions options;
        options.sourceKind = RecordingSourceKind::window;
        options.frameStyle = FrameStyle::enabledDefault();
        options.frameStyle->enabled = true;
        capture.recordingOptions = options;
    }
    return capture;
}

// The export sheet's run of the capture to the file destination: the written file, none when it failed.
fs::path exportRun(const Capture& capture, const fs::path& out, bool web) {
    const auto outcome = runWithTheApplicationsServices(
        {.capture = capture, .destinations = {ExportDestination::file}, .outputFolder = out, .webOptimized = web});
    const auto& results = outcome.summary.results;
    return results.size() == 1 && results[0].written() ? *results[0].outputURL : fs::path();
}

} // namespace

TEST(ExportRunMedia, AZoomedRecordingToTwoDestinationsWithTheWebPass) {
    TemporaryFolder folder;
    const fs::path movie = folder / "demo.mp4", cursor = folder / "demo.cursor.json", out = folder / "out";
    makeTestMovie(movie, {.seconds = 2.5, .width = 640, .height = 360, .tones = {{440}}});
    std::ofstream(cursor) << kTwoPressCursorFile;
    PresentationStore::shared().save({.zoom = {.enabled = true}}, movie.string());
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = movie.string();
    capture.cursorDataPath = cursor.string();
    ASSERT_TRUE(PresentationComposer::zoomIsActive(capture));

    const auto outcome = runWithTheApplicationsServices({.capture = capture,
                                                         .destinations = {ExportDestination::youtube, ExportDestination::file},
                                                         .outputFolder = out,
                                                         .webOptimized = true});
    ASSERT_EQ(outcome.zoomedCopies.size(), 1u);  // one render for both destinations
    EXPECT_FALSE(fs::exists(outcome.zoomedCopies[0]));
    EXPECT_EQ(outcome.summary.status(), "All done · 2 files written");
    EXPECT_TRUE(outcome.summary.failureLines().empty());
    // Named after the recording, not the zoomed copy; nothing else left in the folder.
    EXPECT_EQ(folder.entries(out), (std::vector<std::string>{"demo.file.mp4", "demo.youtube.mp4"}));
    for (const std::string name : {"demo.file.mp4", "demo.youtube.mp4"}) {
        EXPECT_EQ(streams(out / name, "v:0", "codec_name,profile"), "h264\nHigh\n") << name;
        EXPECT_EQ(streams(out / name, "a:0", "codec_name,sample_rate"), "aac\n44100\n") << name;
    }
}

TEST(ExportRunMedia, AFramedRecordingWithItsCameraToTikTokShowsTheBubble) {
    TemporaryFolder folder;
    const fs::path window = folder / "window.mp4", camera = folder / "window.webcam.mov";
    runFfmpeg({"-f", "lavfi", "-i", "color=c=blue:s=320x240:r=20:d=2", "-c:v", "libx264", "-preset", "ultrafast",
               "-pix_fmt", "yuv420p", window.string()});
    runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=160x120:r=20:d=2", "-c:v", "libx264", "-preset", "ultrafast",
               "-pix_fmt", "yuv420p", camera.string()});
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.source = "window";
    capture.path = window.string();
    capture.webcamVideoPath = camera.string();
    RecordingOptions options;
    options.sourceKind = RecordingSourceKind::window;
    options.frameStyle = FrameStyle::enabledDefault();
    options.frameStyle->enabled = true;
    options.frameStyle->background = FrameBackground::solid("#F0C020");
    options.webcamEnabled = true;
    options.webcamPosition = "bottom-right";
    options.webcamSize = 200;
    options.webcamShape = "circle";
    options.webcamStartOffset = 0;
    capture.recordingOptions = options;

    const auto outcome = runWithTheApplicationsServices(
        {.capture = capture, .destinations = {ExportDestination::tiktok}, .outputFolder = folder / "out"});
    ASSERT_EQ(outcome.summary.results.size(), 1u);
    const auto& result = outcome.summary.results[0];
    ASSERT_TRUE(result.written()) << (result.error ? result.error->describe() : "");
    EXPECT_EQ(*result.outputURL, folder / "out" / "window.tiktok.mp4");
    EXPECT_EQ(streams(*result.outputURL, "v:0", "width,height"), "1080\n1920\n");

    const fs::path png = folder / "frame.png";
    const int blue = pixelsAt(*result.outputURL, 1, png,
                              [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; });
    const int red = pixelsAt(*result.outputURL, 1, png,
                             [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; });
    EXPECT_GT(blue, 1000);  // the window's card
    EXPECT_GT(red, 100);    // the camera's bubble
}

TEST(ExportRunMedia, BoxedCaptionsAreBurntInTheAccountsBrandColour) {
    TemporaryFolder folder;
    const fs::path movie = folder / "talk.mp4";
    runFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=640x360:r=30:d=2", "-c:v", "libx264", "-preset", "ultrafast",
               "-pix_fmt", "yuv420p", movie.string()});
    CaptionTrack track{.enabled = true, .stylePreset = CaptionStylePreset::boxed, .fontScale = 2};
    track.segments = {CaptionSegment{.startTime = 0.5, .endTime = 1.8, .text = "hello there"}};
    CaptionTrackStore::shared().save(track, movie.string());
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = movie.string();
    ExportRunServices services;
    std::atomic<int> asked{0};
    services.brandColor = [&] {
        ++asked;
        return std::optional(QColor(0, 200, 0));
    };

    const auto outcome = runWithTheApplicationsServices(
        {.capture = capture, .destinations = {ExportDestination::file}, .outputFolder = folder / "out"}, services);
    ASSERT_EQ(outcome.summary.results.size(), 1u);
    const auto& result = outcome.summary.results[0];
    ASSERT_TRUE(result.written()) << (result.error ? result.error->describe() : "");
    EXPECT_EQ(asked, 1);
    // The box behind the words is the brand's green over the black picture while the caption shows.
    const auto green = [](QColor c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; };
    EXPECT_GT(pixelsAt(*result.outputURL, 1.2, folder / "during.png", green), 300);
    EXPECT_EQ(pixelsAt(*result.outputURL, 0.2, folder / "before.png", green), 0);
}

TEST(ExportRunMedia, CapturesThatCannotBeExportedFailEachDestinationAndLeaveNothing) {
    TemporaryFolder folder;
    const fs::path good = folder / "good.mp4", text = folder / "text.mp4", fifo = folder / "rec.cursor.json";
    makeTestMovie(good, {.seconds = 1, .width = 160, .height = 96});
    std::ofstream(text) << "no movie";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(folder / "taken") << "a file";
    std::ofstream(CaptionTrackStore::captionURL(good.string())) << "not json";
    fs::create_directory(folder / "out");

    struct Case {
        const char* name;
        fs::path movie;
        fs::path outputFolder;
    };
    const Case cases[] = {
        {"missing movie", folder / "gone.mp4", folder / "out"},
        {"not a movie", text, folder / "out"},
        {"the movie is a folder", folder / "out", folder / "out"},
        {"the output folder is a file", good, folder / "taken"},
        {"below a file", good, folder / "taken" / "below"},
    };
    for (const Case& c : cases) {
        Capture capture;
        capture.kind = CaptureKind::recording;
        capture.path = c.movie.string();
        capture.cursorDataPath = fifo.string();  // a FIFO: nothing to zoom, and nothing blocks
        PresentationStore::shared().save({.zoom = {.enabled = true}}, c.movie.string());
        const auto outcome = runWithTheApplicationsServices(
            {.capture = capture,
             .destinations = {ExportDestination::youtube, ExportDestination::file},
             .outputFolder = c.outputFolder,
             .webOptimized = true});
        EXPECT_EQ(outcome.summary.status(), "All done · 0 files written") << c.name;
        const auto lines = outcome.summary.failureLines();
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_TRUE(lines[0].starts_with("YouTube failed: ")) << lines[0];
        EXPECT_TRUE(lines[1].starts_with("Save File failed: ")) << lines[1];
        for (const ExportResult& result : outcome.summary.results) EXPECT_GT(result.error->message().size(), 0u);
        EXPECT_TRUE(outcome.zoomedCopies.empty()) << c.name;
        fs::remove(PresentationStore::presentationURL(c.movie.string()));
    }
    EXPECT_TRUE(folder.entries(folder / "out").empty());
    EXPECT_EQ(readFile(folder / "taken"), "a file");
}

// A quit while a destination is exported: the quit path's stop reaches the engine, whose temporary
// goes; nothing is written, the destinations after it are not started, and the recording is untouched.
// The engine's first progress report holds the export until the stop has come, so the stop lands
// while the temporary exists.
TEST(ExportRunMedia, AQuitStopsTheExportUnderWayAndRemovesItsTemporary) {
    TemporaryFolder folder;
    const fs::path movie = folder / "talk.mp4", out = folder / "out";
    makeTestMovie(movie, {.seconds = 2, .width = 320, .height = 240, .tones = {{440}}});
    const auto bytesOf = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytesOf(movie);
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = movie.string();

    std::atomic<bool> underWay = false;
    std::vector<std::string> whileUnderWay;
    ExportRunServices services;
    services.zoomIsActive = [](const Capture&) { return false; };
    services.exportRecording = [&](const RecordingExport& request) {
        RecordingExport held = request;
        held.onProgress = [&, stop = request.stop](double) {
            if (underWay) return;
            whileUnderWay = folder.entries(out);
            underWay = true;
            std::mutex mutex;
            std::condition_variable_any stopped;
            std::unique_lock lock(mutex);
            // Bounded, so a run nobody stops still ends (and fails the checks below).
            stopped.wait_for(lock, stop, std::chrono::seconds(30), [] { return false; });
        };
        return exportRecording(held);
    };
    std::optional<ExportRunSummary> summary;
    ExportRun::start({.capture = capture,
                      .destinations = {ExportDestination::youtube, ExportDestination::file},
                      .outputFolder = out},
                     {.onFinished = [&](const ExportRunSummary& s) { summary = s; }}, services);
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return underWay.load();
    }));
    // The export's temporary files beside the target, and nothing under a visible name yet.
    ASSERT_FALSE(whileUnderWay.empty());
    for (const std::string& name : whileUnderWay) EXPECT_EQ(name.front(), '.') << name;

    StopAtQuit::shared().stop(StopAtQuit::Kind::atOnce);
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return summary.has_value();
    }));
    ASSERT_EQ(summary->results.size(), 1u);  // the file destination was never started
    EXPECT_FALSE(summary->results[0].written());
    EXPECT_TRUE(folder.entries(out).empty());
    EXPECT_EQ(bytesOf(movie), before);
}

TEST(ExportRunMedia, AQuitEndsTheZoomRenderAndTheWebPassWhereTheyAre) {
    // Each pass takes as long as the recording is; a quit at its first report must end it there.
    for (const bool zoom : {true, false}) {
        SCOPED_TRACE(zoom ? "zoom render" : "web pass");
        TemporaryFolder folder;
        const fs::path movie = folder / "demo.mp4", cursor = folder / "demo.cursor.json", out = folder / "out";
        makeTestMovie(movie, {.seconds = 4, .width = 640, .height = 360, .tones = {{440}}});
        std::ofstream(cursor) << kTwoPressCursorFile;
        PresentationStore::shared().save({.zoom = {.enabled = zoom}}, movie.string());
        Capture capture;
        capture.kind = CaptureKind::recording;
        capture.path = movie.string();
        capture.cursorDataPath = cursor.string();

        std::atomic<double> furthest = 0;
        std::atomic<int> reports = 0;
        const auto quitAtFirstReport = [&](double fraction) {
            furthest = std::max(furthest.load(), fraction);
            if (reports++ == 0) StopAtQuit::shared().stop(StopAtQuit::Kind::atOnce);
        };
        std::atomic<bool> zoomed = false;
        ExportRunServices services;
        services.renderZoom = [&](const Capture& c, const ExportRunServices::Progress&, std::stop_token stop) {
            auto copy = PresentationComposer::renderZoomTemp(c.path, c.cursorDataPath, quitAtFirstReport, stop);
            zoomed = copy.has_value();
            return copy;
        };
        services.compress = [&](const fs::path& written, const ExportRunServices::Progress&, std::stop_token stop) {
            WebCompressor::compress(written, written, quitAtFirstReport, stop);
        };
        std::optional<ExportRunSummary> summary;
        ExportRun::start({.capture = capture,
                          .destinations = {ExportDestination::file},
                          .outputFolder = out,
                          .webOptimized = !zoom},
                         {.onFinished = [&](const ExportRunSummary& s) { summary = s; }}, services);
        ASSERT_TRUE(waitFor(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                return summary.has_value();
            },
            std::chrono::minutes(2)));
        EXPECT_GT(reports.load(), 0);
        EXPECT_LT(furthest.load(), 0.9);
        EXPECT_FALSE(zoomed.load());
        if (zoom) {
            // Stopped before the export began: nothing written anywhere.
            EXPECT_TRUE(summary->results.empty());
            EXPECT_FALSE(fs::exists(out) && !folder.entries(out).empty());
        } else {
            // The full-size export was complete: it stays, and nothing of the pass beside it.
            ASSERT_EQ(summary->results.size(), 1u);
            EXPECT_TRUE(summary->results[0].written());
            EXPECT_EQ(folder.entries(out), (std::vector<std::string>{"demo.file.mp4"}));
            EXPECT_EQ(streams(out / "demo.file.mp4", "v:0", "codec_name"), "h264\n");
        }
    }
}

// Every job that makes a movie from another keeps its picture as long as the source's, however few
// pictures it has. A clip from inside a still screen's held picture is one picture lasting the whole
// clip; web copy, framing, zoom, the destinations, burnt-in captions and the export run each read such
// a cut, and each movie they write must show that picture to its end, as long as its sound, for any
// player (which goes by the track's length), not for a frame of its rate or a second.
TEST(ExportRunMedia, EveryJobShowsAOnePictureCutToItsEnd) {
    TemporaryFolder folder;
    const fs::path cut = makeStillScreenCut(folder, "still", 0, 1, 5);
    ASSERT_EQ(decodedPictureTimes(cut).size(), 1u);
    ASSERT_NEAR(trackEnd(cut, "v:0"), 4, 0.01);
    // Ten pictures of a moving box, then one held for 3.67 s: the web copy reorders them (B-frames).
    const fs::path few = makeStillScreenCut(folder, "few", 1.0 / 3, 0, 4);
    ASSERT_EQ(decodedPictureTimes(few).size(), 11u);
    const fs::path cursor = folder / "cut.cursor.json";
    std::ofstream(cursor) << kTwoPressCursorFile;

    struct Job {
        const char* name;
        std::function<fs::path(const fs::path& out)> run;
    };
    const Job jobs[] = {
        {"web copy",
         [&](const fs::path& out) {
             WebCompressor::compress(cut, out / "web.mp4", {});
             return out / "web.mp4";
         }},
        {"web copy, pictures before the held one",
         [&](const fs::path& out) {
             WebCompressor::compress(few, out / "web.mp4", {});
             return out / "web.mp4";
         }},
        {"framed",
         [&](const fs::path& out) {
             const auto framed = resolveFramedComposition(recordingCapture(cut, true), framingReferenceWidth());
             if (!framed) return fs::path();
             Exporter::exportComposition({.composition = framed->composition,
                                          .videoComposition = framed->videoComposition,
                                          .target = out / "framed.mp4"});
             return out / "framed.mp4";
         }},
        {"zoom",
         [&](const fs::path& out) {
             return ZoomComposition::exportMovie(cut.string(), cursor.string(), out / "zoomed.mp4") ? out / "zoomed.mp4"
                                                                                                  : fs::path();
         }},
        {"YouTube",
         [&](const fs::path& out) {
             return exportRecording({.source = cut, .outputFolder = out, .destination = ExportDestination::youtube});
         }},
        {"TikTok",
         [&](const fs::path& out) {
             return exportRecording({.source = cut, .outputFolder = out, .destination = ExportDestination::tiktok});
         }},
        {"framed for a file",
         [&](const fs::path& out) {
             return exportRecording({.source = cut, .outputFolder = out, .frameStyle = FrameStyle::enabledDefault()});
         }},
        {"captions burnt in",
         [&](const fs::path& out) {
             CaptionTrack track{.enabled = true};
             track.segments = {CaptionSegment{.startTime = 0.5, .endTime = 1.5, .text = "still here"}};
             ExportEnvironment environment;
             environment.captionTrack = [&](const std::string&) { return std::optional(track); };
             return exportRecording({.source = cut, .outputFolder = out}, environment);
         }},
        {"export run, framed", [&](const fs::path& out) { return exportRun(recordingCapture(cut, true), out, false); }},
        {"export run, framed, web copy",
         [&](const fs::path& out) { return exportRun(recordingCapture(cut, true), out, true); }},
    };
    int index = 0;
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        const fs::path out = folder / ("out-" + std::to_string(index++));
        fs::create_directories(out);
        const fs::path written = job.run(out);
        ASSERT_FALSE(written.empty());
        // As long as the cut and as its own sound, to a frame.
        const double pictures = trackEnd(written, "v:0"), sound = trackEnd(written, "a:0");
        EXPECT_NEAR(pictures, 4, 0.04);
        EXPECT_NEAR(pictures, sound, 0.04);
        // What shows last is the still.
        const QColor last = lastPictureCentre(written, out / "last.png");
        EXPECT_TRUE(near(last, kStill)) << last.name().toStdString();
    }
}
