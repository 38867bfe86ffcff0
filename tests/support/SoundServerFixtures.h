#pragma once
// The test environment's own sound server, changed through pactl: modules loaded
// for a test (a sink, a microphone remapped from a sink's monitor) and a tone
// played into a sink, so the sound a recording takes can be timed. Every piece
// puts the server back as it found it when it goes. Inside scripts/test-env.sh only.

#include "platform/system/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brimlark::testing {

using namespace std::chrono_literals;

inline std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// pactl with an argument list; its standard output without the line feed.
inline std::string pactl(const std::vector<std::string>& arguments) {
    const auto result = platform::runProcess("pactl", arguments);
    EXPECT_TRUE(result.succeeded()) << "pactl " << arguments.front() << ": " << result.standardError;
    return trimmed(result.standardOutput);
}

// Whether a stream records from the source `name` now (`pactl list short`: index, then source).
inline bool recordedFrom(const std::string& name) {
    std::string index;
    std::istringstream sources(pactl({"list", "short", "sources"}));
    for (std::string line; std::getline(sources, line);)
        if (line.find('\t') != std::string::npos && line.substr(line.find('\t') + 1).rfind(name + "\t", 0) == 0)
            index = line.substr(0, line.find('\t'));
    if (index.empty()) return false;
    std::istringstream outputs(pactl({"list", "short", "source-outputs"}));
    for (std::string line; std::getline(outputs, line);) {
        std::istringstream fields(line);
        std::string output, source;
        if (fields >> output >> source && source == index) return true;
    }
    return false;
}

// A module the test loads; unloaded (if loaded) when it goes. `load` after
// `unload` brings the same device back under the same name.
class Module {
public:
    explicit Module(std::vector<std::string> arguments) : arguments_(std::move(arguments)) { load(); }
    ~Module() { unload(); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    void load() {
        std::vector<std::string> command{"load-module"};
        command.insert(command.end(), arguments_.begin(), arguments_.end());
        index_ = pactl(command);
    }
    void unload() {
        if (!index_.empty()) pactl({"unload-module", index_});
        index_.clear();
    }
    const std::string& index() const { return index_; }

private:
    std::vector<std::string> arguments_;
    std::string index_;
};

// A tone played into a sink by paplay at a low latency, so the sink and its
// monitor run in small steps and the capture's time stamps are exact (the
// server's own sine generators hand out seconds at once). A test that measures
// the tone's level rather than its timing asks for a longer latency, which a busy
// machine does not break into gaps. Stopped when it goes.
class Tone {
public:
    Tone(const std::string& folder, double frequency, const std::string& sink, int latencyMilliseconds = 20) {
        const std::string file = folder + "/tone-" + std::to_string(static_cast<int>(frequency)) + ".wav";
        const auto made = platform::runProcess(
            "ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                       "sine=frequency=" + std::to_string(static_cast<int>(frequency)) + ":sample_rate=48000:duration=30",
                       "-ac", "2", file});
        EXPECT_TRUE(made.succeeded()) << made.standardError;
        const std::vector<std::string> arguments{"paplay", "--device=" + sink, "--latency-msec=" + std::to_string(latencyMilliseconds),
                                                 "--property=media.name=" + name(), file};
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawnp(&pid_, "paplay", nullptr, nullptr, argv.data(), environ), 0);
        // Playing once the server lists its stream.
        for (int i = 0; i < 500 && input().empty(); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(input().empty()) << "paplay did not start playing";
    }
    ~Tone() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Tone(const Tone&) = delete;
    Tone& operator=(const Tone&) = delete;

    // Its sink input's index, from `pactl list sink-inputs`; empty while it has none.
    std::string input() const {
        std::istringstream listing(pactl({"list", "sink-inputs"}));
        std::string line, index;
        const std::regex header(R"(^Sink Input #(\d+))");
        std::smatch match;
        while (std::getline(listing, line)) {
            if (std::regex_search(line, match, header)) index = match[1];
            else if (line.find("media.name = \"" + name() + "\"") != std::string::npos) return index;
        }
        return {};
    }
    void moveTo(const std::string& sink) const { pactl({"move-sink-input", input(), sink}); }

private:
    std::string name() const { return "brimlark-test-tone-" + std::to_string(::getpid()); }
    pid_t pid_ = -1;
};

} // namespace brimlark::testing
