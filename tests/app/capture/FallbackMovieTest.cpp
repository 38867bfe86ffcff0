// Real recordings: the screen capture tool's movie mode, which the application
// falls back to without its recorder helper (it records until SIGINT, then
// leaves a movie that validates, with the microphone when asked), and the
// developer command that records through the capture manager with the helper.
#include "app/capture/CaptureManager.h"
#include "app/capture/RecordingFileValidation.h"
#include "platform/media/MovieProbe.h"
#include "platform/system/ChildProcess.h"
#include "platform/system/Process.h"
#include "support/TemporaryFolder.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>

namespace brimlark::testing {
namespace {

TEST(FallbackMovie, RecordsTheAreaUntilSigintWithOrWithoutTheMicrophone) {
    const TemporaryFolder folder("fallback-movie");
    const auto tool = screenshotToolPath();
    ASSERT_TRUE(tool);
    for (const bool microphone : {false, true}) {
        SCOPED_TRACE(microphone ? "with microphone" : "without");
        const auto movie = folder / (microphone ? "with.mov" : "without.mov");
        RecordingOptions options;
        options.microphoneEnabled = microphone;
        platform::ChildProcess process(tool->string(),
                                       CaptureManager::fallbackRecordingArguments(movie.string(), {0, 0, 96, 64}, options));
        process.launch();
        // Frames are being written once the fragmented file has grown past its header.
        ASSERT_TRUE(waitFor([&] {
            std::error_code ec;
            return std::filesystem::file_size(movie, ec) > 4096 && !ec;
        }));
        process.sendSignal(SIGINT);
        EXPECT_EQ(process.waitForExit().status(), 0);
        EXPECT_GT(RecordingFileValidation::validateNow(movie), 0);
        const auto facts = platform::probeMovie(movie);
        EXPECT_EQ(facts.videoTracks.size(), 1u);
        EXPECT_EQ(facts.audioTrackCount, microphone ? 1 : 0);
    }
}

// The lines "Movie:", "Cursor:", "Health:", "Index:" and "Transcript:" name files that exist.
TEST(DevRecord, RecordsWithTheHelperTogglesTheMicrophoneAndLeavesEverySideFile) {
    const char* dev = std::getenv("BRIMLARK_DEV");
    ASSERT_TRUE(dev);
    const auto result = platform::runProcess(
        dev, {"record", "--seconds", "3", "--microphone", "--system-audio", "--toggle-microphone-at", "1"},
        {.timeout = std::chrono::minutes(3), .workingDirectory = BRIMLARK_SOURCE_DIR});
    ASSERT_EQ(result.status(), 0) << result.standardError;
    // On at the first frame, off one second later, whatever the helper's start took.
    const auto on = result.standardError.find("Audio: microphone on, system audio on");
    const auto off = result.standardError.find("Audio: microphone off, system audio on");
    EXPECT_NE(on, std::string::npos) << result.standardError;
    EXPECT_NE(off, std::string::npos) << result.standardError;
    EXPECT_LT(on, off) << result.standardError;
    std::istringstream lines(result.standardOutput);
    std::map<std::string, std::string> paths;
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 2);
        value = value.substr(0, value.find(" ("));
        paths[line.substr(0, colon)] = value;
    }
    for (const char* key : {"Movie", "Cursor", "Health", "Index", "Transcript"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(paths.contains(key)) << result.standardOutput;
        EXPECT_TRUE(std::filesystem::exists(paths[key]));
    }
    EXPECT_TRUE(paths["Movie"].ends_with(".mp4")) << "made by the helper, not the fallback";
    EXPECT_NE(result.standardOutput.find("first: " + paths["Movie"]), std::string::npos);
}

} // namespace
} // namespace brimlark::testing
