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
#include "HeldSpeechModel.h"
#include "app/core/RecordingSideFiles.h"
#include "app/transcripts/TranscriptStore.h"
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
#include <vector>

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

// The lines "Movie:", "Cursor:", "Health:", "Index:" and "Transcript:" name files that exist. The
// tool is run from a folder outside the checkout: it finds the helper wherever it is run from.
TEST(DevRecord, RecordsWithTheHelperTogglesTheMicrophoneAndLeavesEverySideFile) {
    const char* dev = std::getenv("BRIMLARK_DEV");
    ASSERT_TRUE(dev);
    const TemporaryFolder elsewhere("dev-record-elsewhere");
    const auto result = platform::runProcess(
        dev, {"record", "--seconds", "3", "--microphone", "--system-audio", "--toggle-microphone-at", "1"},
        {.timeout = std::chrono::minutes(3), .workingDirectory = elsewhere.path().string()});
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
    EXPECT_EQ(result.standardError.find("Not recording with the recorder helper"), std::string::npos)
        << result.standardError;
    EXPECT_NE(result.standardOutput.find("first: " + paths["Movie"]), std::string::npos);
}

// "brimlark-dev record --seconds 2 --microphone" transcribing with the held model, its output
// and errors written to "output" and "errors" in `folder`.
std::unique_ptr<platform::ChildProcess> recordWithHeldTranscript(const char* dev, const TemporaryFolder& folder,
                                                                 const HeldSpeechModel& model) {
    const auto fileFor = [&](const char* name) {
        return platform::FileDescriptor(
            ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    };
    ::setenv("BRIMLARK_SPEECH_MODEL_ROOT", model.root().c_str(), 1);
    auto tool = std::make_unique<platform::ChildProcess>(dev, std::vector<std::string>{"record", "--seconds", "2",
                                                                                        "--microphone"});
    tool->setStandardOutput(fileFor("output"));
    tool->setStandardError(fileFor("errors"));
    tool->launch();
    ::unsetenv("BRIMLARK_SPEECH_MODEL_ROOT");
    return tool;
}

// Waits for the tool to end (a kill after three minutes: a hang) and gives its status.
int endOf(platform::ChildProcess& tool) {
    if (!waitFor([&] { return !tool.isRunning(); }, std::chrono::minutes(3))) tool.sendSignal(SIGKILL);
    return tool.waitForExit().status();
}

// The movie is reported saved, with the files it wrote, as soon as it is in the library; its
// transcript is later work, held back here until the test lets the speech model's phone list be
// opened, and the tool says it is being made meanwhile; the transcript follows.
TEST(DevRecord, SaysTheMovieIsSavedWhileItsTranscriptIsStillBeingMade) {
    const char* dev = std::getenv("BRIMLARK_DEV");
    ASSERT_TRUE(dev);
    const TemporaryFolder folder("held-transcript");
    HeldSpeechModel model(folder.path());
    if (!model.available()) GTEST_SKIP() << "no speech model to copy and hold (a write lease) at " << model.realModel();
    const auto output = folder / "output";
    const auto tool = recordWithHeldTranscript(dev, folder, model);

    const bool said = waitFor([&] { return fileBytes(output).find("Transcribing") != std::string::npos; },
                              std::chrono::minutes(2));
    const std::string beforeTheTranscript = fileBytes(output);
    const bool stillTranscribing = tool->isRunning();
    model.release();
    EXPECT_EQ(endOf(*tool), 0) << fileBytes(output);
    EXPECT_TRUE(said) << beforeTheTranscript;
    EXPECT_TRUE(stillTranscribing);
    EXPECT_NE(beforeTheTranscript.find("\nIndex: "), std::string::npos) << beforeTheTranscript;
    EXPECT_EQ(beforeTheTranscript.find("Transcript: "), std::string::npos) << beforeTheTranscript;
    const std::string all = fileBytes(output);
    ASSERT_NE(all.find("Transcript: "), std::string::npos) << all << fileBytes(folder / "errors");
    EXPECT_LT(all.find("Movie: "), all.find("Transcript: ")) << all;
}


// The children of `parent` whose command name begins with `name`.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = fileBytes(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && stat.compare(open + 1, name.size(), name) == 0)
            found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

// A helper killed mid-recording ends the run there and then, with what was saved of its take
// and a failure status, however many seconds were asked for.
TEST(DevRecord, EndsWhenItsHelperIsKilledInsteadOfWaitingOutItsSeconds) {
    namespace fs = std::filesystem;
    const char* dev = std::getenv("BRIMLARK_DEV");
    ASSERT_TRUE(dev);
    const TemporaryFolder folder("killed-helper");
    const fs::path output = folder / "output", errors = folder / "errors";
    const int outputFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errorFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(outputFd, 0);
    ASSERT_GE(errorFd, 0);
    platform::ChildProcess tool(dev, {"record", "--seconds", "3600"});
    tool.setStandardOutput(platform::FileDescriptor(outputFd));
    tool.setStandardError(platform::FileDescriptor(errorFd));
    tool.launch();

    // Recording: the helper runs and its movie has grown past its header.
    std::vector<pid_t> helper;
    const bool recording = waitFor(
        [&] {
            helper = childrenNamed(tool.processIdentifier(), "brimlark-record");
            const std::string said = fileBytes(errors);
            const auto start = said.find("Recording "), end = said.find(" with ");
            if (helper.size() != 1 || start == std::string::npos || end == std::string::npos) return false;
            std::error_code ec;
            return fs::file_size(said.substr(start + 10, end - start - 10), ec) > 4096 && !ec;
        },
        std::chrono::minutes(2));
    if (recording) ::kill(helper.front(), SIGKILL);
    const bool ended = waitFor([&] { return !tool.isRunning(); }, std::chrono::minutes(3));
    if (!ended) tool.sendSignal(SIGKILL);
    ASSERT_TRUE(recording) << fileBytes(errors);
    EXPECT_TRUE(ended) << fileBytes(errors);
    EXPECT_EQ(tool.waitForExit().status(), 1);
    EXPECT_NE(fileBytes(errors).find("the recorder helper ended on its own"), std::string::npos) << fileBytes(errors);
    EXPECT_NE(fileBytes(output).find("Movie: "), std::string::npos) << fileBytes(output) << fileBytes(errors);
}

// The recording is deleted in another process (its movie to the Trash, then its side files) while
// the tool transcribes it: the transcription ends without a transcript, and says why, rather than
// leave "<stem>.transcript.json" in the folder for a later recording of that name to read as its own.
TEST(DevRecord, ATranscriptThatEndsAfterItsRecordingWasDeletedIsNotWritten) {
    namespace fs = std::filesystem;
    const char* dev = std::getenv("BRIMLARK_DEV");
    ASSERT_TRUE(dev);
    const TemporaryFolder folder("deleted-while-transcribed");
    HeldSpeechModel model(folder.path());
    if (!model.available()) GTEST_SKIP() << "no speech model to copy and hold (a write lease) at " << model.realModel();
    const auto output = folder / "output";
    const auto tool = recordWithHeldTranscript(dev, folder, model);

    ASSERT_TRUE(waitFor([&] { return fileBytes(output).find("Transcribing") != std::string::npos; },
                        std::chrono::minutes(2)))
        << fileBytes(output) << fileBytes(folder / "errors");
    const std::string said = fileBytes(output);
    const auto at = said.find("Movie: ") + 7;
    const fs::path movie = said.substr(at, said.find(" (", at) - at);
    ASSERT_TRUE(fs::is_regular_file(movie)) << said;
    const fs::path trash = folder / "trash";
    fs::create_directories(trash);
    fs::rename(movie, trash / movie.filename());
    for (const fs::path& file : sideFiles::writtenFor(movie))
        if (fs::exists(file)) fs::rename(file, trash / file.filename());
    ASSERT_TRUE(tool->isRunning()) << "the transcript was made before the recording was deleted";
    model.release();

    EXPECT_EQ(endOf(*tool), 1) << fileBytes(output);
    std::vector<std::string> left;  // the folder is shared with other recordings
    for (const auto& entry : fs::directory_iterator(movie.parent_path()))
        if (entry.path().filename().string().starts_with(movie.stem().string() + "."))
            left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_NE(fileBytes(folder / "errors").find("no transcript was written: “" + movie.filename().string() +
                                                "” was moved or deleted, so its transcript was not saved."),
              std::string::npos)
        << fileBytes(folder / "errors");
}

} // namespace
} // namespace brimlark::testing
