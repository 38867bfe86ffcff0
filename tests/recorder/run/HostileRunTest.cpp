// The record command run the way an unlucky user or a hostile caller would:
// odd things at the paths it writes, stops at the worst moment, standard
// streams closed or never read, a frozen X server, a sink that disappears.
#include "platform/display/XDeadline.h"
#include "platform/foundation/Json.h"
#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <xcb/xcb.h>

using brimlark::platform::ProcessOptions;
using brimlark::platform::ProcessResult;
using brimlark::platform::runProcess;
using brimlark::testing::recorderProgram;
using brimlark::testing::TemporaryFolder;
using namespace std::chrono_literals;
namespace json = brimlark::json;

namespace {

// Shell functions the scripts share. `waitFor FILE TEXT` polls (up to 60 s)
// until FILE holds TEXT; `rec` becomes the helper recording a small area of
// the screen with the arguments given after it (so `rec … &` gives its pid).
const char* kShellLibrary = R"(
waitFor() { for i in $(seq 600); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
# Waits until FILE has bytes: for a movie, it plays (the writer gives it its name then).
waitForBytes() { for i in $(seq 600); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }
# Waits until the process has blocked SIGINT (bit 2 of its blocked mask): the helper's main has begun.
waitForMain() { for i in $(seq 600); do
  m=$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$1/status 2>/dev/null); [ -n "$m" ] && (( 0x$m & 2 )) && return 0
  sleep 0.01; done; return 1; }
# Waits until the process has mapped FFmpeg's codec library: the dynamic loading has begun.
waitForLibraries() { until grep -q libavcodec "/proc/$1/maps" 2>/dev/null; do (( SECONDS < 60 )) || return 1; done; }
rec() { exec "$REC" record --width 320 --height 240 --video-quality compact "$@"; }
)";

// Runs `script` in bash with REC (the helper) and D (the folder) set.
ProcessResult runScript(const TemporaryFolder& folder, const std::string& script,
                        std::chrono::seconds timeout = 90s) {
    return runProcess("bash", {"-c", std::string(kShellLibrary) + script},
                      ProcessOptions{.timeout = timeout,
                                     .environment = {{"REC", recorderProgram()}, {"D", folder.path().string()}}});
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> kinds(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(json::parseDocument(line).at("kind").get<std::string>());
    return out;
}

bool playable(const std::filesystem::path& path) {
    auto result = runProcess("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                                         path.string()});
    return result.succeeded() && result.standardOutput.find("video") != std::string::npos;
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

} // namespace

// Links at the movie's and the health file's paths are replaced, never written
// through: the files they point to, outside the folder, keep their bytes.
TEST(HostileRun, LinksAtTheOutputPathsAreReplacedNotFollowed) {
    TemporaryFolder folder("brimlark-hostile");
    TemporaryFolder outside("brimlark-outside");
    for (const char* name : {"victim-movie", "victim-health"}) std::ofstream(outside / name) << "keep me";
    std::filesystem::create_symlink(outside / "victim-movie", folder / "r.mp4");
    std::filesystem::create_symlink(outside / "victim-health", folder / "r.health.jsonl");
    auto result = runScript(folder, R"(
rec --output "$D/r.mp4" --health-path "$D/r.health.jsonl" > "$D/out" & pid=$!
waitFor "$D/out" started; kill -INT $pid; wait $pid; echo "exit=$?")");
    EXPECT_NE(result.standardOutput.find("exit=0"), std::string::npos) << result.standardError;
    for (const char* name : {"victim-movie", "victim-health"}) EXPECT_EQ(readFile(outside / name), "keep me");
    EXPECT_TRUE(S_ISREG(modeOf(folder / "r.mp4")));
    EXPECT_TRUE(playable(folder / "r.mp4"));
    EXPECT_TRUE(S_ISREG(modeOf(folder / "r.health.jsonl")));
    EXPECT_NE(readFile(folder / "r.health.jsonl").find("\"event\":\"finished\""), std::string::npos);
}

// Anything but a file at either path is refused with one clear line before it is
// opened or removed; a FIFO there used to block the helper before its first line.
TEST(HostileRun, SpecialFilesAtTheOutputPathsAreRefusedAndLeftAlone) {
    struct Case {
        const char* option;
        const char* make;  // shell words that put something at "$D/x"
        const char* reason;
    };
    const Case cases[] = {
        {"--output", "mkfifo \"$D/x\"", "something other than a file is there"},
        {"--output", "mkdir \"$D/x\"", "a folder is there"},
        {"--output", "mknod \"$D/x\" c 1 3", "something other than a file is there"},
        {"--health-path", "mkfifo \"$D/x\"", "something other than a file is there"},
        {"--health-path", "python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \"$D/x\"",
         "something other than a file is there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.make);
        TemporaryFolder folder("brimlark-hostile");
        const std::string output = std::string(c.option) == "--output" ? "\"$D/x\"" : "\"$D/r.mp4\"";
        const std::string health = std::string(c.option) == "--health-path" ? " --health-path \"$D/x\"" : "";
        auto result = runScript(folder, std::string(c.make) + " || exit 77; (rec --output " + output + health +
                                            "); echo \"exit=$?\"; test -e \"$D/x\" && echo still-there",
                                30s);
        if (result.exitCode == 77) continue;  // no right to make device nodes here
        EXPECT_FALSE(result.timedOut);
        EXPECT_NE(result.standardOutput.find("exit=1"), std::string::npos) << result.standardOutput;
        EXPECT_NE(result.standardOutput.find("still-there"), std::string::npos);
        const std::string line = std::string(c.reason) + ". Give " + c.option + " the path of a file.";
        EXPECT_NE(result.standardError.find(line), std::string::npos) << result.standardError;
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1);
    }
}

// Every file the helper leaves follows the umask, finished or killed.
TEST(HostileRun, FilesFollowTheUmaskWhateverTheEnd) {
    TemporaryFolder folder("brimlark-hostile");
    auto result = runScript(folder, R"(
umask 002
rec --output "$D/finished.mp4" --health-path "$D/finished.jsonl" > "$D/a" & pid=$!
waitFor "$D/a" started; kill -INT $pid; wait $pid
rec --output "$D/killed.mp4" > "$D/b" & pid=$!
waitFor "$D/b" started; waitForBytes "$D/killed.mp4"; kill -KILL $pid; wait $pid; true)");
    for (const char* name : {"finished.mp4", "finished.jsonl", "killed.mp4"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(folder / name)) << result.standardError;
        EXPECT_EQ(modeOf(folder / name) & 0777, 0664u);
    }
}

// A stop sent as soon as the helper's own code has begun, or a moment later while
// the capture starts, ends the run the normal way whether the parent left the
// signal ignored or not: "finishing", never "started" after it, no media
// library's complaint. So does one sent while the dynamic loader brings in the
// media libraries (a script's background job inherits SIGINT ignored; a stop
// discarded then used to leave the run recording until killed): the stops are
// held before anything heavy loads. Before the first frame there is no movie, and
// the run ends as one stopped before the stream exists (status 0) or with the
// engine's line for a movie without frames; a later stop (a slow machine) ends as
// any stop, with the movie finished.
TEST(HostileRun, AStopAtLaunchIsHonoured) {
    struct Case {
        const char* parent;  // shell words run before the helper starts
        const char* signal;
        const char* after;   // what the stop waits for: the helper's main, or its libraries being mapped
        std::vector<const char*> delays;
    };
    const Case cases[] = {{"trap '' INT", "INT", "waitForMain", {"0", "0.01", "0.03"}},
                          {"", "INT", "waitForMain", {"0", "0.01", "0.03"}},
                          {"trap '' TERM", "TERM", "waitForMain", {"0", "0.01", "0.03"}},
                          {"trap '' INT", "INT", "waitForLibraries", {"0", "0.02", "0.1"}}};
    for (const Case& c : cases) {
        for (const char* delay : c.delays) {
            SCOPED_TRACE(std::string(c.parent) + " / " + c.signal + " " + delay + " s after " + c.after);
            TemporaryFolder folder("brimlark-hostile");
            auto result = runScript(folder, std::string(c.parent) + R"(
rec --output "$D/r.mp4" > "$D/out" & pid=$!
)" + c.after + " $pid; sleep " + delay + "; kill -" + c.signal + R"( $pid; wait $pid; echo "exit=$?")",
                                    60s);
            EXPECT_FALSE(result.timedOut) << "the stop was lost";
            const auto sequence = kinds(readFile(folder / "out"));
            const auto finishing = std::find(sequence.begin(), sequence.end(), "finishing");
            ASSERT_NE(finishing, sequence.end());
            EXPECT_EQ(std::find(finishing, sequence.end(), "started"), sequence.end());
            EXPECT_EQ(result.standardError.find("No such file"), std::string::npos) << result.standardError;
            if (std::find(sequence.begin(), finishing, "started") != finishing) {
                EXPECT_EQ(result.standardOutput, "exit=0\n") << result.standardError;
                EXPECT_TRUE(playable(folder / "r.mp4"));
                continue;
            }
            const bool noFrames = result.standardError == "No video frames were captured. (main.RecorderError 2)\n";
            EXPECT_TRUE((result.standardOutput == "exit=0\n" && result.standardError.empty()) ||
                        (result.standardOutput == "exit=1\n" && noFrames))
                << result.standardOutput << result.standardError;
            EXPECT_FALSE(std::filesystem::exists(folder / "r.mp4"));
        }
    }
}

// Closed standard streams: the signal watcher does not land on descriptor 0
// (where the command reader would take the stops), the health file not on 1
// (where the protocol lines would go). Without standard output the stop waits
// for the movie itself: the audio starts before the picture and the microphone's
// first block can come before the first frame, and a stop then leaves no movie.
TEST(HostileRun, ClosedStandardStreamsKeepStopsAndFilesApart) {
    struct Case {
        const char* redirections;
        const char* waitForRecording;
    };
    const Case cases[] = {
        {"<&- > \"$D/out\"", "waitFor \"$D/out\" started"},
        {"<&- >&- --health-path \"$D/h.jsonl\"",
         "waitFor \"$D/h.jsonl\" first-audio-sample; waitForBytes \"$D/r.mp4\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirections);
        TemporaryFolder folder("brimlark-hostile");
        // Redirections after the arguments are the shell's; the option among them is the helper's.
        auto result = runScript(folder, std::string("rec --output \"$D/r.mp4\" --microphone 1 ") + c.redirections +
                                            " & pid=$!\n" + c.waitForRecording +
                                            "; kill -INT $pid; wait $pid; echo \"exit=$?\"",
                                60s);
        EXPECT_FALSE(result.timedOut) << "the stop was lost";
        EXPECT_NE(result.standardOutput.find("exit=0"), std::string::npos) << result.standardError;
        EXPECT_TRUE(playable(folder / "r.mp4"));
        if (std::filesystem::exists(folder / "h.jsonl")) {
            EXPECT_EQ(readFile(folder / "h.jsonl").find("\"kind\""), std::string::npos);
        }
    }
}

// A standard output nobody reads (its pipe full from the start) neither starves
// the capture nor holds up the stop.
TEST(HostileRun, AnUnreadStandardOutputHoldsNothingUp) {
    TemporaryFolder folder("brimlark-hostile");
    auto result = runScript(folder, R"(
mkfifo "$D/pipe"; exec 3<>"$D/pipe"; head -c 65536 /dev/zero >&3
rec --output "$D/r.mp4" --microphone 1 --health-path "$D/h.jsonl" >&3 2>"$D/err" & pid=$!
waitFor "$D/h.jsonl" '"event":"audio-sample"'; kill -INT $pid; wait $pid; echo "exit=$?")",
                            60s);
    EXPECT_FALSE(result.timedOut) << "the stop waited for the reader";
    EXPECT_NE(result.standardOutput.find("exit=0"), std::string::npos);
    EXPECT_TRUE(playable(folder / "r.mp4"));
    // Capture kept up: a handful of frames may drop on a loaded machine, not most of them.
    long long dropped = 0, total = 1;
    std::sscanf(readFile(folder / "err").c_str(), "Warning: %lld of %lld", &dropped, &total);
    EXPECT_LT(dropped * 4, total) << readFile(folder / "err");
}

namespace {
// Freezes the test environment's own X server for its lifetime; it always resumes it.
class FrozenXServer {
public:
    FrozenXServer() {
        const char* pid = std::getenv("BRIMLARK_TEST_XVFB_PID");
        pid_ = pid ? static_cast<pid_t>(std::atoi(pid)) : 0;
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    ~FrozenXServer() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
    }
    FrozenXServer(const FrozenXServer&) = delete;
    FrozenXServer& operator=(const FrozenXServer&) = delete;
    bool frozen() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};
} // namespace

// With the X server frozen, listing and a recording's start fail with the
// deadline's line instead of waiting for the server; a round trip on a shared
// connection gives up too.
TEST(HostileRun, AFrozenXServerEndsQueriesWithinTheDeadline) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    TemporaryFolder folder("brimlark-hostile");
    {
        FrozenXServer frozen;
        if (!frozen.frozen()) GTEST_SKIP() << "the test environment does not name its X server";
        const std::string line = brimlark::platform::xServerTimedOut().message();
        for (const auto& arguments :
             {std::vector<std::string>{"list-sources"},
              std::vector<std::string>{"record", "--output", (folder / "r.mp4").string(), "--width", "320",
                                       "--height", "240"}}) {
            SCOPED_TRACE(arguments.front());
            auto result = runProcess(recorderProgram(), arguments, ProcessOptions{.timeout = 60s});
            EXPECT_FALSE(result.timedOut);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.standardError.rfind(line, 0), 0u) << result.standardError;
        }
        bool timedOut = false;
        const auto cookie = xcb_get_input_focus(connection);
        EXPECT_EQ(brimlark::platform::waitForXReply(connection, cookie.sequence, 200ms, &timedOut), nullptr);
        EXPECT_TRUE(timedOut);
    }
    xcb_disconnect(connection);
}

// The X server freezes mid-recording: a stop still finishes the movie at once,
// and without a stop the capture gives up after the deadline with its line and
// a finished movie; neither waits for the server (nor for the 90 s fallback).
TEST(HostileRun, AFrozenXServerNeverHoldsUpTheEnd) {
    if (!std::getenv("BRIMLARK_TEST_XVFB_PID")) GTEST_SKIP() << "the test environment does not name its X server";
    struct Case {
        const char* afterFreezing;
        const char* exit;
    };
    const Case cases[] = {{"kill -INT $pid", "exit=0"}, {"", "exit=1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit);
        TemporaryFolder folder("brimlark-hostile");
        auto result = runScript(folder, std::string(R"(
trap 'kill -CONT $BRIMLARK_TEST_XVFB_PID' EXIT
rec --output "$D/r.mp4" > "$D/out" & pid=$!
waitFor "$D/out" started; sleep 0.5; kill -STOP $BRIMLARK_TEST_XVFB_PID
)") + c.afterFreezing + R"(
wait $pid; echo "exit=$?")",
                                40s);
        if (const char* pid = std::getenv("BRIMLARK_TEST_XVFB_PID")) ::kill(std::atoi(pid), SIGCONT);
        EXPECT_FALSE(result.timedOut) << "the end waited for the X server";
        EXPECT_NE(result.standardOutput.find(c.exit), std::string::npos) << result.standardError;
        if (std::string(c.exit) == "exit=1") {
            const std::string line = brimlark::platform::xServerTimedOut().message();
            EXPECT_EQ(result.standardError.rfind(line, 0), 0u) << result.standardError;
        }
        EXPECT_TRUE(playable(folder / "r.mp4"));
    }
}

// The system-audio sink goes away mid-recording: system audio moves on to the
// sink that is the default now (its monitor), never to the microphone, and as
// nothing was missed there is no warning; the run finishes the movie.
TEST(HostileRun, ASinkThatGoesAwayHandsSystemAudioToTheNewDefault) {
    TemporaryFolder folder("brimlark-hostile");
    auto result = runScript(folder, R"sh(
module=$(pactl load-module module-null-sink sink_name=brim_gone) || exit 77
trap 'pactl set-default-sink brim_null; pactl unload-module $module 2>/dev/null' EXIT
pactl set-default-sink brim_gone
# The sources the helper's system-audio streams record.
systemSources() { for n in $(pactl list source-outputs |
    awk '/^[[:space:]]*Source: /{s=$2} /media.name = "Brimlark system audio"/{print s}'); do
  pactl list short sources | awk -v n="$n" '$1 == n {print $2}'; done; }
rec --output "$D/r.mp4" --system-audio 1 --microphone 1 > "$D/out" & pid=$!
waitFor "$D/out" started; systemSources > "$D/before"; pactl unload-module $module
for i in $(seq 600); do [ "$(systemSources)" = brim_null.monitor ] && break; sleep 0.1; done
systemSources > "$D/after"
kill -INT $pid; wait $pid; echo "exit=$?")sh",
                            90s);
    ASSERT_NE(result.exitCode, 77) << result.standardError;
    EXPECT_NE(result.standardOutput.find("exit=0"), std::string::npos) << result.standardError;
    EXPECT_EQ(readFile(folder / "before"), "brim_gone.monitor\n");
    EXPECT_EQ(readFile(folder / "after"), "brim_null.monitor\n");  // one stream, on no microphone
    auto sequence = kinds(readFile(folder / "out"));
    EXPECT_EQ(std::find(sequence.begin(), sequence.end(), "warning"), sequence.end());
    EXPECT_TRUE(playable(folder / "r.mp4"));
}
