/*
 * Runs WebcamTrackRecorder from creation to its final result against cameras described in an
 * environment variable, so no hardware is needed. A test sets the cameras, creates and starts a
 * recorder, follows its progress through log lines and the output file, and then asks for the
 * result. Log lines and results are awaited while the main thread's events run. The movies are
 * examined with ffprobe.
 */
#include "app/recorder-client/WebcamTrackRecorder.h"

#include "platform/foundation/AtomicFile.h"

#include "DevicesTestSupport.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace brimlark;
using brimlark::testing::LogLines;
using brimlark::testing::processedUntil;
using brimlark::testing::runFfprobe;
using brimlark::testing::TemporaryFolder;

namespace {

// Gives the same state to a status query and to a request, so no test waits for a user's decision.
class FixedPermissions final : public platform::PermissionProvider {
public:
    explicit FixedPermissions(platform::PermissionState state) : state_(state) {}
    platform::PermissionStatus status(platform::PermissionKind) override { return {state_, {}}; }
    platform::PermissionStatus request(platform::PermissionKind) override { return {state_, {}}; }

private:
    platform::PermissionState state_;
};

// The camera list lives in the process environment, which outlasts a test; TearDown removes it so
// that the next test does not inherit it. It has to be set before the recorder is created.
class WebcamTrack : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv(platform::kFakeCamerasVariable); }
    static void cameras(const char* text) { ::setenv(platform::kFakeCamerasVariable, text, 1); }

    // Returns nullopt when no answer comes in time. That differs from an empty WebcamTrackResult,
    // so a comparison with the empty result also proves that the callback was called.
    static std::optional<WebcamTrackResult> finished(WebcamTrackRecorder& recorder) {
        QObject owner;
        std::optional<WebcamTrackResult> result;
        recorder.finish(&owner, [&](WebcamTrackResult r) { result = std::move(r); });
        if (!processedUntil([&] { return result.has_value(); })) return std::nullopt;
        return result;
    }
    // Waits for a line that begins with `start`; rfind with position 0 can match at the beginning
    // only. The end of a line, such as figures that vary between runs, need not be known.
    static bool logged(const LogLines& log, const std::string& start) {
        return processedUntil([&] {
            for (const auto& line : log.get())
                if (line.rfind(start, 0) == 0) return true;
            return false;
        });
    }

    TemporaryFolder folder;
    FixedPermissions granted{platform::PermissionState::granted};
};

} // namespace

TEST_F(WebcamTrack, SyntheticCameraGivesAPlayableMovieAtTheBestOfferedSize) {
    // "4k" on a camera offering at most 1280x720 records at 1280x720; "480p" at 640x480.
    const struct {
        const char* quality;
        const char* expected;
    } cases[] = {{"4k", "h264,1280,720"}, {"480p", "h264,640,480"}};
    cameras("fake0:Test Camera");
    for (const auto& c : cases) {
        LogLines log("[webcam-track]");
        // The quality is part of the name, so the two cases write different files in the shared
        // folder.
        const auto movie = folder / (std::string("Take-") + c.quality + ".mp4");
        // A leftover of an earlier attempt is not mistaken for this one's track.
        writeFileAtomically(WebcamTrackRecorder::outputURLFor(movie), "stale");
        // Taken before the recorder exists, this is the lower bound for the start time; the upper
        // bound is read after the track has finished.
        const auto before = std::chrono::system_clock::now();
        auto recorder = WebcamTrackRecorder::create(movie, std::nullopt, c.quality, granted);
        recorder->start();
        ASSERT_TRUE(logged(log, "[webcam-track] recording started to Take-" + std::string(c.quality) +
                                    ".webcam.mov (device=Test Camera)"));
        // The file is created at the first frame.
        ASSERT_TRUE(processedUntil([&] {
            // The leftover "stale" is exactly 5 bytes long, so only a larger, newly written file
            // ends the wait. A missing file makes file_size return its largest value and set the
            // error, which is why `!e` is needed too.
            std::error_code e;
            return std::filesystem::file_size(recorder->outputURL(), e) > 5 && !e;
        }));
        const auto result = finished(*recorder);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->videoPath, recorder->outputURL().string());
        ASSERT_TRUE(result->startWallClock);
        EXPECT_GE(*result->startWallClock, before);
        EXPECT_LE(*result->startWallClock, std::chrono::system_clock::now());
        EXPECT_EQ(runFfprobe(recorder->outputURL(), {"-select_streams", "v:0", "-show_entries",
                                                     "stream=codec_name,width,height", "-of", "csv=p=0"}),
                  std::string(c.expected) + "\n");
        // With -count_frames ffprobe decodes the stream and counts what it read, so this checks
        // the frames themselves and not just the header.
        EXPECT_NE(runFfprobe(recorder->outputURL(), {"-count_frames", "-select_streams", "v:0", "-show_entries",
                                                     "stream=nb_read_frames", "-of", "csv=p=0"}),
                  "0\n");
        // Finished once: a second finish reports nothing.
        EXPECT_EQ(finished(*recorder), WebcamTrackResult{});
    }
}

TEST_F(WebcamTrack, NoUsableCameraGivesNoTrackAndNoFile) {
    FixedPermissions denied{platform::PermissionState::denied};
    // Four reasons for having no track: permission denied, an id that matches no camera, only a
    // continuity camera with none selected, and a camera that fails to start. The third is logged
    // as "default" because no id was given. The whole log is compared, so the denied case must
    // stay silent and an extra line fails the others.
    const struct {
        const char* cameras;
        std::optional<std::string> id;
        platform::PermissionProvider* permissions;
        std::vector<std::string> expectedLog;
    } cases[] = {
        {"fake0:Test Camera", std::nullopt, &denied, {}},
        {"fake0:Test Camera", "gone", &granted,
         {"[webcam-track] device resolution failed (selectedID=gone); no webcam track"}},
        {"phone:Phone:continuity", std::nullopt, &granted,
         {"[webcam-track] device resolution failed (selectedID=default); no webcam track"}},
        {"never:Never:fail=99", "never", &granted,
         {"[webcam-track] session failed to start running; no webcam track"}},
    };
    for (const auto& c : cases) {
        cameras(c.cameras);
        LogLines log("[webcam-track]");
        auto recorder = WebcamTrackRecorder::create(folder / "Take.mp4", c.id, "720p", *c.permissions);
        recorder->start();
        // The failure does not surface from start(); finish() still answers, with an empty result.
        EXPECT_EQ(finished(*recorder), WebcamTrackResult{}) << c.cameras;
        EXPECT_EQ(log.get(), c.expectedLog) << c.cameras;
        EXPECT_FALSE(std::filesystem::exists(recorder->outputURL())) << c.cameras;
    }
}

TEST_F(WebcamTrack, TrackWhoseCameraStoppedEarlyIsStillReportedByFinish) {
    // The camera stops after 15 frames and offers at most 640x480, less than the 720p asked for.
    cameras("unplugged:Unplugged:frames=15:max=640x480");
    LogLines log("[webcam-track]");
    auto recorder = WebcamTrackRecorder::create(folder / "Take.mp4", "unplugged", "720p", granted);
    recorder->start();
    // Waiting for this line ensures that the track has ended by itself before finish() is called,
    // so the result must have been kept from then.
    ASSERT_TRUE(logged(log, "[webcam-track] finished: Take.webcam.mov ("));
    const auto result = finished(*recorder);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->videoPath, recorder->outputURL().string());
    EXPECT_TRUE(result->startWallClock);
    // A live writer drops frames when its encoder falls behind (a busy machine), so
    // the file holds at most the camera's 15 frames, and at least one.
    const int frames = std::stoi(runFfprobe(recorder->outputURL(), {"-count_frames", "-select_streams", "v:0",
                                                                     "-show_entries", "stream=nb_read_frames", "-of",
                                                                     "csv=p=0"}));
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 15);
}
