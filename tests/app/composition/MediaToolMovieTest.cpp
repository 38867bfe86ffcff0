// The developer command on movies: a framed recording exported with a frame of
// it as a picture, and a movie compressed for the web.
#include "app/core/CaptureModel.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/media/MovieProbe.h"
#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using namespace brimlark;
using brimlark::platform::runProcess;
using namespace brimlark::testing;

namespace {

TEST(MediaToolMovies, FramedExportWithAPictureAndAWebCompression) {
    TemporaryFolder folder("media-tool");
    const auto movie = folder / "rec.mp4";
    makeTestMovie(movie, {.seconds = 3, .width = 320, .height = 240, .tones = {{440}}});
    const auto camera = folder / "rec.webcam.mov";
    makeTestMovie(camera, {.seconds = 3, .width = 160, .height = 120});

    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = movie.string();
    capture.fileName = "rec.mp4";
    capture.folder = folder.path().string();
    capture.contentType = "video/mp4";
    capture.webcamVideoPath = camera.string();
    RecordingOptions options;
    options.sourceKind = RecordingSourceKind::window;
    options.webcamPosition = "bottom-right";
    options.webcamSize = 160;
    options.webcamStartOffset = 1;
    options.frameStyle = FrameStyle::enabledDefault();
    capture.recordingOptions = options;
    const json::Json document = capture;
    std::ofstream(folder / "capture.json") << document.dump();

    const auto out = (folder / "framed.mp4").string(), png = (folder / "frame.png").string();
    const auto framed = runProcess(mediaToolProgram(), {"framed", "--capture", (folder / "capture.json").string(), "--out", out,
                                            "--png", png, "--at", "2"});
    ASSERT_TRUE(framed.succeeded()) << framed.standardError;
    EXPECT_NE(framed.standardOutput.find("bubble from 1 s to "), std::string::npos) << framed.standardOutput;
    const QImage picture(QString::fromStdString(png));
    const auto facts = platform::probeMovie(out);
    ASSERT_EQ(facts.videoTracks.size(), 1u);
    EXPECT_EQ(QSize(facts.videoTracks[0].naturalWidth, facts.videoTracks[0].naturalHeight), picture.size());
    EXPECT_NE(framed.standardOutput.find("render size " + std::to_string(picture.width()) + "x" +
                                         std::to_string(picture.height())),
              std::string::npos)
        << framed.standardOutput;

    // The small test picture is already under the web bit rate: its copy would be no smaller, so
    // none is written and the original is the one to keep.
    const auto web = (folder / "web.mp4").string();
    const auto compressed = runProcess(mediaToolProgram(), {"compress", movie.string(), "--out", web});
    ASSERT_TRUE(compressed.succeeded()) << compressed.standardError;
    EXPECT_NE(compressed.standardOutput.find("bit rate 2500000 bit/s"), std::string::npos) << compressed.standardOutput;
    EXPECT_NE(compressed.standardOutput.find("keep the original; no copy was written"), std::string::npos)
        << compressed.standardOutput;
    EXPECT_FALSE(std::filesystem::exists(web));

    // Noise kept almost losslessly is far over it: the copy is written and says how much smaller.
    const auto noisy = folder / "noisy.mp4";
    runFfmpeg({"-f", "lavfi", "-i", "nullsrc=s=320x240:r=30:d=2,geq=lum='random(1)*255':cb=128:cr=128", "-c:v",
               "libx264", "-crf", "8", "-pix_fmt", "yuv420p", noisy.string()});
    const auto smaller = runProcess(mediaToolProgram(), {"compress", noisy.string(), "--out", web});
    ASSERT_TRUE(smaller.succeeded()) << smaller.standardError;
    ASSERT_TRUE(std::filesystem::exists(web)) << smaller.standardOutput;
    EXPECT_LT(std::filesystem::file_size(web), std::filesystem::file_size(noisy));
    EXPECT_NE(smaller.standardOutput.find(" % of "), std::string::npos) << smaller.standardOutput;

    struct Failure {
        const char* name;
        std::vector<std::string> arguments;
        int status;
    };
    const Failure failures[] = {
        {"negative time", {"framed", "--capture", (folder / "capture.json").string(), "--out", out, "--png", png,
                           "--at", "-1"}, 2},
        {"picture without a time", {"framed", "--capture", (folder / "capture.json").string(), "--out", out, "--png",
                                    png}, 2},
        {"no movie to compress", {"compress", (folder / "capture.json").string(), "--out", web}, 1},
        {"compress without --out", {"compress", movie.string(), web}, 2},
    };
    for (const auto& f : failures) {
        const auto result = runProcess(mediaToolProgram(), f.arguments);
        EXPECT_EQ(result.status(), f.status) << f.name;
        EXPECT_FALSE(result.standardError.empty()) << f.name;
    }
}

// A recording cut in place by the tool takes its side files along as the review window's trim does:
// the user's edited transcript, the captions and the cursor samples follow the cut; the camera
// movie, the transcript's original and an edited transcript set aside are left, and the tool says which.
TEST(MediaToolMovies, ATrimInPlaceCarriesTheSideFilesOntoTheCut) {
    TemporaryFolder folder("media-tool-trim");
    const auto movie = folder / "Demo.mp4";
    makeTestMovie(movie, {.seconds = 6, .width = 160, .height = 120, .tones = {{440}}});
    const auto transcript = folder / "Demo.transcript.json", original = folder / "Demo.transcript.original.json";
    const auto captions = folder / "Demo.captions.json", cursor = folder / "Demo.cursor.json";
    const auto camera = folder / "Demo.webcam.mov", setAside = folder / "Demo.transcript.edited.json";
    const std::string edited =
        R"({"id":"T","recordingId":"Demo.mp4","source":"on_device","engine":"","provider":"apple",)"
        R"("model":"apple-speech-on-device","locale":"en_US","language":"","text":"Hello there. See you tomorrow.",)"
        R"("segments":[{"startMs":500,"endMs":900,"text":"Hello there.","words":[]},)"
        R"({"startMs":4000,"endMs":5000,"text":"See you tomorrow.","words":[]}],)"
        R"("createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-02T03:09:00Z"})";
    std::ofstream(transcript) << edited;
    std::ofstream(original) << "{}";
    std::ofstream(captions) << R"({"id":"C","recordingId":"Demo.mp4","enabled":true,"stylePreset":"clean",)"
                               R"("language":"en_US","segments":[{"startTime":4,"endTime":5,"text":"tomorrow",)"
                               R"("words":[],"emphasizedWords":[],"position":"lowerThird","animationType":"fade"}],)"
                               R"("createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-02T03:04:05Z"})";
    std::ofstream(cursor) << R"({"version":1,"samples":[{"t":0.5,"x":0.1,"y":0.1},{"t":4,"x":0.3,"y":0.3}],"clicks":[]})";
    std::ofstream(camera) << "not looked at";
    std::ofstream(setAside) << "{}";

    const auto trim = runProcess(mediaToolProgram(), {"trim", movie.string(), "--keep", "0-1,3-6"});
    ASSERT_TRUE(trim.succeeded()) << trim.standardError;
    EXPECT_NE(trim.standardOutput.find(
                  "\nside files moved onto the cut: Demo.captions.json, Demo.cursor.json, Demo.transcript.json\n"
                  "side files left as they were: Demo.webcam.mov, Demo.transcript.original.json, "
                  "Demo.transcript.edited.json\n"),
              std::string::npos)
        << trim.standardOutput;

    // What lay at 4 s lies at 2 s; the edit and its dates are as the user left them.
    const json::Json words = json::parseDocument(readFile(transcript));
    EXPECT_EQ(words["segments"][1]["startMs"], 2000) << words.dump();
    EXPECT_EQ(words["segments"][1]["text"], "See you tomorrow.");
    EXPECT_EQ(words["createdAt"], "2026-01-02T03:04:05Z");
    EXPECT_EQ(json::parseDocument(readFile(captions))["segments"][0]["startTime"], 2.0);
    EXPECT_EQ(json::parseDocument(readFile(cursor))["samples"][1]["t"], 2.0);
    EXPECT_EQ(readFile(camera), "not looked at");
    EXPECT_EQ(readFile(original), "{}");
    EXPECT_FALSE(std::filesystem::exists(folder / ".Demo.mp4.trim.json"));
}

// A recording killed mid-fragment (a fragmented movie with its end torn off) cut up to a little past
// where its pictures stop, to where they stop, and to what its index claims: the tool says how much
// of what was asked is not there, however little, and a cut that holds all that was asked is saved.
TEST(MediaToolMovies, ATrimOfATornRecordingSaysWhatWasNotKept) {
    TemporaryFolder folder("media-tool-torn");
    const auto torn = folder / "torn.mp4";
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30", "-f", "lavfi", "-i", sineSource({440}), "-t",
               "4", "-c:v", "libx264", "-g", "30", "-bf", "0", "-c:a", "aac", "-movflags",
               "+frag_keyframe+empty_moov+default_base_moof", torn.string()});
    std::filesystem::resize_file(torn, std::filesystem::file_size(torn) * 6 / 10);
    const auto facts = platform::probeMovie(torn);
    ASSERT_EQ(facts.videoTracks.size(), 1u);
    ASSERT_TRUE(facts.videoTracks[0].picturesEndSeconds) << "the fixture is not torn";
    const double stops = *facts.videoTracks[0].picturesEndSeconds, claims = facts.durationSeconds.value_or(0);
    ASSERT_GT(claims - stops, 0.1);

    const auto text = [](const char* format, double a, double b, double c) {
        char line[200];
        std::snprintf(line, sizeof line, format, a, b, c);
        return std::string(line);
    };
    const struct {
        double keepTo;
        std::string said;
    } cases[] = {
        {stops + 0.003, text("The recording ends early, at %.3f s of the %.2f s it claims: the %.3f s asked after that "
                             "were not kept.\n",
                             stops, claims, 0.003)},
        {claims, text("The recording ends early, at %.2f s of the %.2f s it claims: the %.2f s asked after that "
                      "were not kept.\n",
                      stops, claims, claims - stops)},
        {stops, "Saved.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepTo);
        const auto movie = folder / "take.mp4";
        std::filesystem::copy_file(torn, movie, std::filesystem::copy_options::overwrite_existing);
        const auto trim = runProcess(mediaToolProgram(), {"trim", movie.string(), "--keep", "0-" + text("%.6f", c.keepTo, 0, 0)});
        EXPECT_EQ(trim.exitCode, c.said == "Saved.\n" ? 0 : 1) << trim.standardError;
        EXPECT_EQ(trim.standardOutput.substr(0, trim.standardOutput.find('\n') + 1), c.said);
    }
}

// A playlist named like a recording, whose one segment is a FIFO: the tools refuse it at once instead
// of waiting for the FIFO's writer. The trim says why and fails; the movie facts say it was not read.
TEST(MediaToolMovies, AFileInAContainerWeDoNotReadIsRefusedAtOnce) {
    TemporaryFolder folder("media-tool-refused");
    const auto fifo = folder / "segment.ts";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto playlist = folder / "Demo.mp4";
    std::ofstream(playlist) << playlistNaming(fifo);
    const platform::ProcessOptions limited{.timeout = std::chrono::seconds(20)};

    const auto trim = runProcess(mediaToolProgram(), {"trim", playlist.string(), "--keep", "0-1"}, limited);
    EXPECT_FALSE(trim.timedOut) << "the trim waited on the FIFO";
    EXPECT_EQ(trim.exitCode, 1);
    EXPECT_EQ(trim.standardError, "brimlark-media: Demo.mp4 is not a movie Brimlark can open.\n");

    const auto facts = runProcess(mediaToolProgram(), {"movie-facts", playlist.string()}, limited);
    EXPECT_FALSE(facts.timedOut) << "the movie facts waited on the FIFO";
    EXPECT_EQ(facts.exitCode, 0) << facts.standardError;
    const auto said = json::tryParseDocument(facts.standardOutput);
    ASSERT_TRUE(said) << facts.standardOutput;
    EXPECT_EQ((*said)["readable"], false) << facts.standardOutput;
}

} // namespace
