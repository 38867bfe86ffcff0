#pragma once
// Runs a child process from an argument list (never a shell) to completion,
// reading its output and error while it runs, so a chatty child never blocks
// on a full pipe. On time-out, or when asked to stop, the child's process group
// is terminated, then killed after a grace period, and always reaped.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brimlark::platform {

struct ProcessOptions {
    std::optional<std::chrono::milliseconds> timeout;  // none: wait as long as it takes
    std::chrono::milliseconds killGrace{2000};          // SIGTERM, then SIGKILL after this
    std::optional<std::string> standardInput;           // none: the child reads /dev/null
    std::optional<std::string> workingDirectory;
    std::vector<std::pair<std::string, std::string>> environment;  // set on top of ours
    std::stop_token stop;                               // a stop ends the child as a time-out does
};

struct ProcessResult {
    std::optional<int> exitCode;  // set when the child exited
    std::optional<int> signal;    // set when a signal ended it
    bool timedOut = false;
    bool stopped = false;         // ended because `stop` was asked
    std::string standardOutput;
    std::string standardError;

    // The shell's convention: the exit code, or 128 + the signal number.
    int status() const { return exitCode ? *exitCode : 128 + signal.value_or(0); }
    bool succeeded() const { return exitCode && *exitCode == 0 && !timedOut && !stopped; }
};

// `executable` is a path, or a bare name looked up in PATH. argv[0] is the
// executable; `arguments` follow it. Throws brimlark::Error when the child cannot
// be started at all (missing executable, no pipes).
ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

// The folder of this program's own executable (where its companion programs live);
// empty when it cannot be read.
std::filesystem::path executableFolder();

} // namespace brimlark::platform
