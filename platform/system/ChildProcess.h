#pragma once
// A long-running child process that the caller talks to through pipes of its
// own (the recorder helper during a recording), as opposed to runProcess, which
// runs a program to completion.
//
//     ChildProcess helper(path, arguments);
//     helper.setStandardOutput(std::move(pipe.writeEnd));   // before launch
//     helper.setTerminationHandler([](ExitStatus status) { … });  // on the process's own thread
//     helper.launch();
//     helper.sendSignal(SIGINT);
//
// Signals go through a pidfd (or, on kernels without one, the process id while
// this object knows the child is unreaped), so a signal never reaches another
// process that later got the same id.

#include "platform/system/Pipe.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimlark::platform {

struct ExitStatus {
    std::optional<int> exitCode;  // set when the child exited
    std::optional<int> signal;    // set when a signal ended it
    // The shell's convention: the exit code, or 128 + the signal number.
    int status() const { return exitCode ? *exitCode : 128 + signal.value_or(0); }
    bool operator==(const ExitStatus&) const = default;
};

class ChildProcess {
public:
    using TerminationHandler = std::function<void(const ExitStatus&)>;

    // `executable` is a path (never looked up on PATH); argv[0] is the executable.
    ChildProcess(std::string executable, std::vector<std::string> arguments);
    // A child still running is left running; it is reaped when it exits, and the
    // termination handler still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    const std::string& executable() const { return executable_; }
    const std::vector<std::string>& arguments() const { return arguments_; }

    // The child's ends of its standard streams; unset streams read /dev/null or
    // write to ours. Given before launch; closed here once the child has them.
    void setStandardInput(FileDescriptor fd) { stdin_ = std::move(fd); }
    void setStandardOutput(FileDescriptor fd) { stdout_ = std::move(fd); }
    void setStandardError(FileDescriptor fd) { stderr_ = std::move(fd); }
    // Runs once, on a thread of the process's own, after the child has been reaped.
    void setTerminationHandler(TerminationHandler handler);

    // Throws brimlark::Error when the child cannot be started. Once only.
    void launch();

    bool launched() const { return pid_ > 0; }
    // The child's process id, for identity and logs only: never signal it directly.
    pid_t processIdentifier() const { return pid_; }
    bool isRunning() const;

    // Sends `signal` while the child is unreaped; false when it has been reaped
    // (or was never launched) and nothing was sent.
    bool sendSignal(int signal);

    // Blocks until the child has exited and been reaped.
    ExitStatus waitForExit();
    // The status once reaped.
    std::optional<ExitStatus> exitStatus() const;

private:
    struct State;
    std::string executable_;
    std::vector<std::string> arguments_;
    FileDescriptor stdin_, stdout_, stderr_;
    pid_t pid_ = -1;
    std::shared_ptr<State> state_;
};

} // namespace brimlark::platform
