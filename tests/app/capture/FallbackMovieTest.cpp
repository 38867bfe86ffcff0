// Real recordings: the screen capture tool's movie mode, which the application
// falls back to without its recorder helper (it records until SIGINT, then
// leaves a movie that validates, with the microphone when asked), and the
// developer command that records through the capture manager with the helper.
#include "app/capture/CaptureManager.h"
#include "app/capture/RecordingFileValidation.h"
#include "platform/media/MovieProbe.h"
#include "platform/speech/SpeechRecognition.h"
#include "platform/system/ChildProcess.h"
#include "platform/system/Process.h"
#include "support/TemporaryFolder.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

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

// The movie is reported saved, with the files it wrote, as soon as it is in the library; its
// transcript is later work, held back here until the test lets the speech model be read (its
// phone list is a FIFO in a copy of the model), and the tool says it is being made meanwhile.
TEST(DevRecord, SaysTheMovieIsSavedWhileItsTranscriptIsStillBeingMade) {
    namespace fs = std::filesystem;
    const char* dev = std::getenv("BRIMLARK_DEV");
    ASSERT_TRUE(dev);
    const TemporaryFolder folder("held-transcript");
    const fs::path real = fs::path(platform::speechModelRoot()) / "en-us";
    if (!fs::is_directory(real / "en-us")) GTEST_SKIP() << "no speech model at " << real;
    const fs::path model = folder / "model/en-us";
    fs::create_directories(model / "en-us");
    for (const auto& entry : fs::directory_iterator(real))
        if (entry.path().filename() != "en-us") fs::create_symlink(entry.path(), model / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(real / "en-us"))
        if (entry.path().filename() != "mdef") fs::create_symlink(entry.path(), model / "en-us" / entry.path().filename());
    const fs::path held = model / "en-us/mdef";
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    // The transcriber waits in its open of the phone list until the test serves it, as often as
    // it opens it; a reader that stops early is no failure of the test's.
    std::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> served{false};
    std::thread server;
    const auto release = [&] {
        server = std::thread([&] {
            const std::string bytes = fileBytes(real / "en-us/mdef");
            for (;;) {
                const int fifo = ::open(held.c_str(), O_WRONLY | O_CLOEXEC);
                if (fifo < 0 || served) {
                    if (fifo >= 0) ::close(fifo);
                    return;
                }
                (void)!::write(fifo, bytes.data(), bytes.size());
                ::close(fifo);
            }
        });
    };
    const auto stopServing = [&] {
        served = true;
        const int unblock = ::open(held.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // ends the server's open
        if (server.joinable()) server.join();
        if (unblock >= 0) ::close(unblock);
    };

    const fs::path output = folder / "output";
    const int outputFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(outputFd, 0);
    ::setenv("BRIMLARK_SPEECH_MODEL_ROOT", (folder / "model").c_str(), 1);
    const fs::path here = fs::current_path();
    fs::current_path(BRIMLARK_SOURCE_DIR);  // where the tool finds the helper
    platform::ChildProcess tool(dev, {"record", "--seconds", "2", "--microphone"});
    tool.setStandardOutput(platform::FileDescriptor(outputFd));
    tool.launch();
    fs::current_path(here);
    ::unsetenv("BRIMLARK_SPEECH_MODEL_ROOT");

    const bool said = waitFor([&] { return fileBytes(output).find("Transcribing") != std::string::npos; },
                              std::chrono::minutes(2));
    const std::string beforeTheTranscript = fileBytes(output);
    const bool stillTranscribing = tool.isRunning();
    release();
    const bool ended = waitFor([&] { return !tool.isRunning(); }, std::chrono::minutes(3));
    if (!ended) tool.sendSignal(SIGKILL);
    stopServing();
    EXPECT_TRUE(ended) << fileBytes(output);
    EXPECT_EQ(tool.waitForExit().status(), 0);
    EXPECT_TRUE(said) << beforeTheTranscript;
    EXPECT_TRUE(stillTranscribing);
    EXPECT_NE(beforeTheTranscript.find("\nIndex: "), std::string::npos) << beforeTheTranscript;
    EXPECT_EQ(beforeTheTranscript.find("Transcript: "), std::string::npos) << beforeTheTranscript;
    const std::string all = fileBytes(output);
    EXPECT_LT(all.find("Movie: "), all.find("Transcript: ")) << all;
}

} // namespace
} // namespace brimlark::testing
