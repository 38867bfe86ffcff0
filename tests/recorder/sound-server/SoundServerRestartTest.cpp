// A sound server that goes away in the middle of a recording (restarted after an
// update, crashed) and comes back. The helper records against a PulseAudio of
// the test's own, with a socket of its own, which the test stops and starts by
// its own process id: the test environment's shared server is never touched.
//
// System audio is the monitor of the server's default sink, a 1000 Hz tone
// played into it; the microphone is a sink's monitor remapped as an input,
// chosen by name, hearing a 660 Hz tone. paplay plays both at a low latency, so
// the sound is continuous and lands where it was played.

#include "../engine/EngineTestSupport.h"

#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"
#include "support/WaitFor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using brimlark::platform::ProcessOptions;
using brimlark::platform::runProcess;
using brimlark::test::decodeAudio;
using brimlark::test::rms;
using brimlark::testing::fileBytes;
using brimlark::testing::waitFor;
using Clock = std::chrono::steady_clock;

namespace {

// A child of ours with the given environment added and its standard output and
// error in files (none: /dev/null); ended with `signal` and reaped when it goes.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::string& output = "/dev/null", const std::string& errors = "/dev/null") {
        std::vector<std::string> variables(environment);
        for (char** e = environ; *e; ++e) {
            const std::string variable(*e);
            const auto name = variable.substr(0, variable.find('=') + 1);
            if (std::none_of(environment.begin(), environment.end(),
                             [&](const std::string& added) { return added.rfind(name, 0) == 0; }))
                variables.push_back(variable);
        }
        std::vector<char*> argv, envp;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        for (const auto& v : variables) envp.push_back(const_cast<char*>(v.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~Child() { end(SIGKILL); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int number) const {
        if (pid_ > 0) ::kill(pid_, number);
    }
    void end(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The exit status (the shell's convention) within `limit`, or -1.
    int wait(std::chrono::milliseconds limit) {
        int status = 0;
        if (pid_ <= 0 || !waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

// The test's own PulseAudio: two null sinks, the first the default output, and
// the second's monitor remapped as the input `microphone` (the default source).
class OwnSoundServer {
public:
    explicit OwnSoundServer(const std::string& folder)
        : runtime_(folder + "/run"), socket_(folder + "/pulse-socket"), log_(folder + "/pulse.log") {
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    }

    // The variable that sends every client of ours here.
    std::string clientVariable() const { return "PULSE_SERVER=unix:" + socket_; }

    // Started, and answering, with the microphone under `microphone`.
    bool start(const std::string& microphone) {
        daemon_.emplace(std::vector<std::string>{
                            "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n",
                            "--disallow-exit=no", "--use-pid-file=no",
                            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
                            "--load=module-null-sink sink_name=brim_restart_out rate=48000",
                            "--load=module-null-sink sink_name=brim_restart_feed rate=48000",
                            "--load=module-remap-source source_name=" + microphone +
                                " master=brim_restart_feed.monitor"},
                        // The shared server holds PulseAudio's name on the session bus: ours goes without one.
                        std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_, "DBUS_SESSION_BUS_ADDRESS="},
                        "/dev/null", log_);
        if (!daemon_->started() || !waitFor([&] { return pactl({"info"}).succeeded(); }, 30s)) return false;
        return pactl({"set-default-sink", "brim_restart_out"}).succeeded() &&
               pactl({"set-default-source", microphone}).succeeded();
    }
    // Gone at once (a crash: SIGKILL) or shutting down as asked (SIGTERM).
    void stop(int signal) {
        if (daemon_) daemon_->end(signal);
    }

    brimlark::platform::ProcessResult pactl(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "--server=unix:" + socket_);
        return runProcess("pactl", arguments, ProcessOptions{.timeout = 10s});
    }

private:
    std::string runtime_;
    std::string socket_;
    std::string log_;
    std::optional<Child> daemon_;  // ended by its own pid, never by name
};

// A tone played into a sink of the server at a low latency; it ends with the server.
std::unique_ptr<Child> playTone(const OwnSoundServer& server, const std::string& file, const std::string& sink) {
    return std::make_unique<Child>(
        std::vector<std::string>{"paplay", "--device=" + sink, "--latency-msec=20", file},
        std::vector<std::string>{server.clientVariable()});
}

// Where the half-second windows of [from, to) seconds begin in which the tone is
// missing (its RMS is 0.088); none when it is there throughout.
std::vector<double> quietWindows(const std::vector<float>& track, double from, double to) {
    std::vector<double> quiet;
    for (double t = from; t + 0.5 <= to; t += 0.5) {
        const auto a = static_cast<size_t>(t * 48000), b = static_cast<size_t>((t + 0.5) * 48000);
        if (b > track.size() || rms(track, a, b) < 0.03) quiet.push_back(t);
    }
    return quiet;
}

double streamSeconds(const std::string& path, const std::string& stream) {
    const auto result = runProcess("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                                               "stream=duration", "-of", "default=nw=1:nk=1", path},
                                   ProcessOptions{.timeout = 60s});
    return std::atof(result.standardOutput.c_str());
}

struct Restart {
    const char* name;
    int signal;                  // how the server goes
    const char* microphoneBack;  // the input the server comes back with
};

void PrintTo(const Restart& c, std::ostream* out) { *out << c.name; }

class SoundServerRestart : public ::testing::TestWithParam<Restart> {
protected:
    void SetUp() override {
        if (!std::getenv("BRIMLARK_TEST_ENV")) GTEST_SKIP() << "runs inside scripts/test-env.sh only";
    }
};

// The server goes 3 s into the recording and is back 2 s later. Both sources are
// recorded again from then on, silence fills the gap, one warning each gives it,
// and the picture runs on throughout.
TEST_P(SoundServerRestart, BothSourcesAreRecordedAgainOnceItIsBack) {
    const Restart& c = GetParam();
    brimlark::test::TemporaryFolder folder;
    OwnSoundServer server(folder.path);
    ASSERT_TRUE(server.start("brim_restart_mic")) << fileBytes(folder.file("pulse.log"));
    const std::string systemTone = folder.file("system.wav"), microphoneTone = folder.file("microphone.wav");
    for (const auto& [file, frequency] : {std::pair{systemTone, "1000"}, std::pair{microphoneTone, "660"}}) {
        const auto made = runProcess("ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                                std::string("sine=frequency=") + frequency + ":sample_rate=48000:duration=30",
                                                "-ac", "2", file});
        ASSERT_TRUE(made.succeeded()) << made.standardError;
    }
    const auto playBoth = [&] {
        return std::pair{playTone(server, systemTone, "brim_restart_out"),
                         playTone(server, microphoneTone, "brim_restart_feed")};
    };
    auto tones = playBoth();
    // A null sink that was idle renders its first block of up to 2 s before it goes on in the
    // tone's small steps, and its monitor hands out nothing meanwhile: the recording starts
    // once the tone flows, so its sound is there from its first second.
    std::this_thread::sleep_for(2s);

    const std::string movie = folder.file("movie.mp4"), raw = folder.file("raw.mp4");
    const std::string messages = folder.file("messages.jsonl"), errors = folder.file("errors.txt");
    Child helper({brimlark::testing::recorderProgram(), "record", "--output", movie, "--raw-output", raw, "--x", "0",
                  "--y", "0", "--width", "320", "--height", "240", "--video-quality", "compact", "--system-audio", "1",
                  "--microphone", "1", "--microphone-id", "brim_restart_mic"},
                 {server.clientVariable()}, messages, errors);
    ASSERT_TRUE(helper.started());
    ASSERT_TRUE(waitFor([&] { return fileBytes(messages).find("\"started\"") != std::string::npos; }, 60s))
        << fileBytes(errors);
    const auto started = Clock::now();
    const auto now = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
    const auto at = [&](double seconds) { std::this_thread::sleep_until(started + std::chrono::duration<double>(seconds)); };

    at(3);
    server.stop(c.signal);
    const double went = now();
    tones = {};
    at(5);
    ASSERT_TRUE(server.start(c.microphoneBack)) << fileBytes(folder.file("pulse.log"));
    tones = playBoth();
    const double back = now();
    at(10);
    helper.signal(SIGINT);
    const double wall = now();
    ASSERT_EQ(helper.wait(120s), 0) << fileBytes(errors);

    // One warning per source, giving the gap as a player shows positions.
    std::vector<std::string> warnings;
    std::istringstream lines(fileBytes(messages));
    for (std::string line; std::getline(lines, line);)
        if (line.find("\"warning\"") != std::string::npos) warnings.push_back(line);
    EXPECT_EQ(warnings.size(), 2u) << fileBytes(messages);
    for (const char* source : {"system audio", R"(the audio source \\"brim_restart_mic\\")"}) {
        const std::regex gap(std::string("Recording ") + source + R"( stopped at 0:0(\d) and resumed at 0:0(\d)\.)");
        std::smatch match;
        const auto found = std::find_if(warnings.begin(), warnings.end(),
                                        [&](const std::string& w) { return std::regex_search(w, match, gap); });
        if (found == warnings.end()) {
            ADD_FAILURE() << "no gap for " << source << " in\n" << fileBytes(messages);
            continue;
        }
        EXPECT_NEAR(std::stoi(match[1]), went, 1.0) << *found;
        EXPECT_NEAR(std::stoi(match[2]), back, 1.0) << *found;
    }

    // The picture runs on, and each source's track has its tone before the server
    // went and again once it was back, silence between.
    EXPECT_NEAR(streamSeconds(movie, "v:0"), wall, 0.6) << "the picture does not last as long as the recording ran";
    for (int track : {0, 1}) {
        SCOPED_TRACE(track == 0 ? "system audio" : "microphone");
        const auto sound = decodeAudio(raw, track);
        EXPECT_NEAR(static_cast<double>(sound.size()) / 48000, streamSeconds(movie, "v:0"), 0.3);
        EXPECT_THAT(quietWindows(sound, 1.0, went - 0.5), ::testing::IsEmpty()) << "before the server went";
        EXPECT_LT(rms(sound, static_cast<size_t>((went + 0.5) * 48000), static_cast<size_t>((back - 0.5) * 48000)), 1e-3)
            << "while it was away";
        // Where the first sound of a new stream lands is the layout's business (a sink
        // that just started hands out its first half second in a burst, placed up to a
        // second off here); what matters is that it is recorded again, not silent to the end.
        EXPECT_THAT(quietWindows(sound, back + 1.0, 9.5), ::testing::SizeIs(::testing::Le(2u))) << "after it came back";
    }
    // The movie's own sound, both mixed into one track, goes on too.
    EXPECT_GT(rms(decodeAudio(movie, 0), static_cast<size_t>((back + 1.0) * 48000), static_cast<size_t>(9.5 * 48000)),
              0.03);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SoundServerRestart,
    // Killed, and back with the same devices: each source by its name again.
    // Shut down, and back with the microphone under another name: the new
    // server's default input stands in for the named one.
    ::testing::Values(Restart{"CrashedAndBackAsItWas", SIGKILL, "brim_restart_mic"},
                      Restart{"RestartedWithTheMicrophoneRenamed", SIGTERM, "brim_restart_renamed_mic"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
