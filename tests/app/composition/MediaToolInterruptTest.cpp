// The developer command's cuts and exports interrupted from outside, as another program or the
// system does it: a file moved over the recording mid-cut, and the command ended by a signal.
#include "platform/media/MovieProbe.h"
#include "platform/system/ChildProcess.h"
#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// The command started with its errors written to `errors`.
std::unique_ptr<platform::ChildProcess> startTool(std::vector<std::string> arguments, const fs::path& errors) {
    auto child = std::make_unique<platform::ChildProcess>(mediaToolProgram(), std::move(arguments));
    child->setStandardOutput(platform::FileDescriptor(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    child->setStandardError(
        platform::FileDescriptor(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)));
    child->launch();
    return child;
}

// The hidden files in `folder` whose names hold `marker`.
std::vector<std::string> hidden(const TemporaryFolder& folder, const fs::path& in, const std::string& marker = "") {
    std::vector<std::string> names;
    for (const std::string& name : folder.entries(in))
        if (name.front() == '.' && name.find(marker) != std::string::npos) names.push_back(name);
    return names;
}

// Whether the process has stopped (SIGSTOP took effect): its state in /proc is "T".
bool stopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

// A trim while another program moves a file over the recording: the cut is not saved, the file moved
// there stays as it is, and the command says why and fails.
TEST(MediaToolInterrupted, ATrimLeavesAFileMovedOverTheRecordingAsItIs) {
    TemporaryFolder folder("media-tool-moved"), logs("media-tool-logs");
    const fs::path recording = folder / "rec.mp4";
    makeTestMovie(recording, {.seconds = 20, .width = 640, .height = 480});
    const fs::path other = logs / "other.mp4";
    makeTestMovie(other, {.seconds = 2});
    const std::string otherBytes = fileBytes(other);

    // Encoded (it starts off a key frame): long enough to be caught at work and held there.
    auto trim = startTool({"trim", recording.string(), "--keep", "0.5-19"}, logs / "errors.txt");
    ASSERT_TRUE(waitFor([&] { return !hidden(folder, folder.path(), "export-").empty() || !trim->isRunning(); },
                        std::chrono::seconds(60)));
    ASSERT_TRUE(trim->sendSignal(SIGSTOP));
    ASSERT_TRUE(waitFor([&] { return stopped(trim->processIdentifier()) || !trim->isRunning(); }));
    ASSERT_TRUE(trim->isRunning() && !hidden(folder, folder.path(), "export-").empty())
        << "the trim finished before it could be held at work";
    fs::rename(other, recording);
    ASSERT_TRUE(trim->sendSignal(SIGCONT));
    const platform::ExitStatus status = trim->waitForExit();

    EXPECT_EQ(status.exitCode, std::optional(1));
    const std::string errors = fileBytes(logs / "errors.txt");
    EXPECT_NE(errors.find("rec.mp4 was replaced or changed while it was being cut"), std::string::npos) << errors;
    EXPECT_TRUE(fileBytes(recording) == otherBytes) << "the file moved over the recording was overwritten";
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"rec.mp4"});
}

// A trim, a clip or a web copy of a recording moved away mid-job (a Delete in the review window puts
// it in the Trash) saves nothing, fails, and says the recording went without speaking of a file there
// now; the recording is whole where it went, and nothing is left at its path or beside it.
TEST(MediaToolInterrupted, AJobOnARecordingMovedAwayFails) {
    TemporaryFolder folder("media-tool-moved-away"), logs("media-tool-logs"), trash("media-tool-trash");
    const fs::path source = logs / "source.mp4";
    makeTestMovie(source, {.seconds = 20, .width = 640, .height = 480});
    const std::string original = fileBytes(source);
    const fs::path recording = folder / "rec.mp4";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* says;
    } jobs[] = {
        // Encoded (it starts off a key frame): long enough to be caught at work and held there.
        {"trim", {"trim", recording.string(), "--keep", "0.5-19"}, "rec.mp4 was moved away or deleted while it was being cut"},
        {"clip", {"clip", recording.string(), "0.5", "19"}, "rec.mp4 was moved away or deleted while it was being cut"},
        {"web copy", {"compress", recording.string(), "--out", (folder / "web.mp4").string()},
         "rec.mp4 was moved away or deleted while its web copy was being made, so the copy was not saved."},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.name);
        fs::copy_file(source, recording, fs::copy_options::overwrite_existing);
        auto cut = startTool(job.arguments, logs / "errors.txt");
        ASSERT_TRUE(waitFor([&] { return !hidden(folder, folder.path(), "export-").empty() || !cut->isRunning(); },
                            std::chrono::seconds(60)));
        ASSERT_TRUE(cut->sendSignal(SIGSTOP));
        ASSERT_TRUE(waitFor([&] { return stopped(cut->processIdentifier()) || !cut->isRunning(); }));
        ASSERT_TRUE(cut->isRunning()) << "the cut finished before it could be held at work";
        fs::rename(recording, trash / "rec.mp4");
        ASSERT_TRUE(cut->sendSignal(SIGCONT));
        const platform::ExitStatus status = cut->waitForExit();

        EXPECT_EQ(status.exitCode, std::optional(1));
        const std::string errors = fileBytes(logs / "errors.txt");
        EXPECT_NE(errors.find(job.says), std::string::npos) << errors;
        EXPECT_EQ(errors.find("there now"), std::string::npos) << errors;
        EXPECT_TRUE(fileBytes(trash / "rec.mp4") == original) << "the recording moved away was changed";
        EXPECT_EQ(folder.entries(), std::vector<std::string>{}) << "a result or a partial file was left behind";
    }
}

// A cut or an export ended by SIGTERM removes its partial files as it goes; one ended by SIGKILL
// leaves them, and the next cut or export into that folder removes them.
TEST(MediaToolInterrupted, AKilledCutOrExportLeavesNoPartialFileForLong) {
    TemporaryFolder folder("media-tool-killed"), logs("media-tool-logs");
    const fs::path source = logs / "source.mp4";
    makeTestMovie(source, {.seconds = 20, .width = 640, .height = 480, .tones = {{440}}});
    const fs::path recording = folder / "rec.mp4";
    const fs::path out = folder / "out";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        fs::path watched;  // where its partial files are written
        int signal;
    } cases[] = {
        {"trim, SIGTERM", {"trim", recording.string(), "--keep", "0.5-19"}, folder.path(), SIGTERM},
        {"trim, SIGKILL", {"trim", recording.string(), "--keep", "0.5-19"}, folder.path(), SIGKILL},
        {"export, SIGTERM", {"export", recording.string(), "--dest", "file", "--out", out.string()}, out, SIGTERM},
        {"export, SIGKILL", {"export", recording.string(), "--dest", "file", "--out", out.string()}, out, SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(source, recording, fs::copy_options::overwrite_existing);
        fs::create_directories(out);
        auto run = startTool(c.arguments, logs / "errors.txt");
        ASSERT_TRUE(waitFor([&] { return !hidden(folder, c.watched, "export-").empty() || !run->isRunning(); },
                            std::chrono::seconds(60)));
        run->sendSignal(c.signal);
        const platform::ExitStatus status = run->waitForExit();
        ASSERT_EQ(status.signal, std::optional(c.signal)) << "it finished before the signal";
        if (c.signal == SIGTERM) {
            EXPECT_EQ(hidden(folder, c.watched), std::vector<std::string>{});
            EXPECT_EQ(hidden(folder, folder.path()), std::vector<std::string>{});
            continue;
        }
        const std::vector<std::string> left = hidden(folder, c.watched);
        ASSERT_FALSE(left.empty());
        // Left a while ago, so no process of ours can still be making them.
        const struct timespec old[2] = {{0, 0}, {0, 0}};
        for (const std::string& name : left) ::utimensat(AT_FDCWD, (c.watched / name).c_str(), old, 0);
        const auto again = platform::runProcess(mediaToolProgram(), c.arguments);
        ASSERT_TRUE(again.succeeded()) << again.standardError;
        EXPECT_EQ(hidden(folder, c.watched), std::vector<std::string>{});
        EXPECT_EQ(hidden(folder, folder.path()), std::vector<std::string>{});
    }
}

} // namespace
