/*
 * Spawns a child with its three standard streams on pipes, then serves those pipes, the deadline
 * and a stop request from a single poll loop on the calling thread. The loop ends once both output
 * pipes are closed and the child is reaped, and the wait status then becomes an exit code or a
 * signal. A time-out or stop sends SIGTERM to the child's process group and, if the loop is still
 * running after the grace period, SIGKILL. A separate helper finds the folder of the running
 * executable.
 */
#include "Process.h"

#include "platform/foundation/Error.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stop_token>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brimlark::platform {

namespace {
using Clock = std::chrono::steady_clock;

// Index 0 is the read end and 1 the write end. A closed end is set to -1, so closing twice is
// harmless and runProcess can use the value to tell which streams are still open.
struct StdioPipe {
    int fds[2] = {-1, -1};
    StdioPipe() {
        if (::pipe2(fds, O_CLOEXEC) != 0) throw Error::fromErrno(errno, "Could not create a pipe");
    }
    ~StdioPipe() { closeBoth(); }
    void close(int i) {
        if (fds[i] >= 0) ::close(fds[i]);
        fds[i] = -1;
    }
    void closeBoth() { close(0); close(1); }
};

// Drops our entries that the options override, then appends the overrides. The "=" is part of the
// comparison so that only whole names match: overriding PATH removes "PATH=/bin" but keeps
// "PATHEXT=x".
std::vector<std::string> mergedEnvironment(const ProcessOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        bool overridden = false;
        for (const auto& [k, v] : options.environment)
            if (entry.compare(0, k.size() + 1, k + "=") == 0) overridden = true;
        if (!overridden) env.push_back(entry);
    }
    for (const auto& [k, v] : options.environment) env.push_back(k + "=" + v);
    return env;
}
} // namespace

ProcessResult runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
    StdioPipe out, err, in;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so the child keeps the three standard streams while
    // the original pipe ends close at exec. If the child kept the write end of its own input, it
    // would never see end of file there.
    posix_spawn_file_actions_adddup2(&actions, in.fds[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fds[1], STDERR_FILENO);
    if (options.workingDirectory) posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Own process group, so a time-out can stop the child's children too; default
    // signal handling, whatever the parent ignores.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noMask);
    // Group 0 means a new group whose id is the child's pid, which is what lets kill(-pid) below
    // reach the whole group.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Each attribute set above takes effect only if its flag is listed here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argvStore;
    argvStore.push_back(executable);
    argvStore.insert(argvStore.end(), arguments.begin(), arguments.end());
    // These pointers go into argvStore's strings, so they are taken after the last insertion;
    // growing the vector later could move the strings.
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto envStore = mergedEnvironment(options);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const bool searchPath = executable.find('/') == std::string::npos;
    int rc = searchPath ? posix_spawnp(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data())
                        : posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so rc is used and not errno.
    if (rc != 0) throw Error::fromErrno(rc, "Could not start " + executable);

    // Our copies of the child's ends must go: while we held a write end of out or err, reading it
    // would never reach end of file and the loop would not finish.
    out.close(1);
    err.close(1);
    in.close(0);
    const std::string input = options.standardInput.value_or("");
    size_t inputWritten = 0;
    // With no input, closing now gives the child end of file at once. Otherwise writes must not
    // block, since a child that stops reading until its output is drained would deadlock with us.
    if (input.empty()) in.close(1);
    else ::fcntl(in.fds[1], F_SETFL, O_NONBLOCK);

    // A stop wakes the wait below through a pipe of its own.
    StdioPipe wake;
    ::fcntl(wake.fds[1], F_SETFL, O_NONBLOCK);
    // Runs on the thread that asks for the stop, or right here if the stop was already asked.
    // Declared after wake, it is destroyed first, and its destructor waits for a callback running
    // on another thread, so the descriptor stays open for the write.
    const std::stop_callback onStop(options.stop, [fd = wake.fds[1]] {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    });

    ProcessResult result;
    const auto start = Clock::now();
    bool killPending = false;  // SIGTERM went out, SIGKILL follows at killAt
    Clock::time_point killAt{};
    bool reaped = false;
    int waitStatus = 0;
    char buffer[65536];

    // After a successful waitpid the pid may be given to another process, so later calls do
    // nothing.
    auto reap = [&](int flags) {
        if (reaped) return;
        pid_t r = ::waitpid(pid, &waitStatus, flags);
        if (r == pid) reaped = true;
    };

    while (out.fds[0] >= 0 || err.fds[0] >= 0 || !reaped) {
        // Deadline handling.
        auto now = Clock::now();
        int pollTimeout = -1;
        const bool timeUp = options.timeout && now - start >= *options.timeout;
        // Entered once at most, as it sets one of the two flags it tests. If both causes hold in
        // the same pass, the time-out is the one recorded.
        if (!result.timedOut && !result.stopped && (timeUp || options.stop.stop_requested())) {
            (timeUp ? result.timedOut : result.stopped) = true;
            ::kill(-pid, SIGTERM);
            killAt = now + options.killGrace;
            killPending = true;
        }
        if (killPending && now >= killAt) {
            ::kill(-pid, SIGKILL);
            killPending = false;
        }
        // The cast rounds down, so 1 ms is added: with 2.4 ms left, poll waits 3 ms and wakes past
        // the deadline rather than spinning just before it.
        if (options.timeout && !result.timedOut && !result.stopped)
            pollTimeout = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(start + *options.timeout - now).count()) + 1;
        if (killPending)
            pollTimeout = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(killAt - now).count()) + 1;
        if (out.fds[0] < 0 && err.fds[0] < 0) {
            // Both streams closed: only the exit is left to wait for, still
            // minding the deadline.
            reap(WNOHANG);
            // No descriptor reports the exit here, so it is checked at least every 20 ms, which
            // also bounds how late a stop is noticed.
            if (!reaped) ::poll(nullptr, 0, pollTimeout < 0 ? 20 : std::min(pollTimeout, 20));
            continue;
        }

        pollfd fds[4];
        int count = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1;
        // The wake byte is never read, so after a stop this pipe would stay readable and make each
        // poll return at once; it is left out from then on.
        if (!result.stopped) fds[count++] = {wake.fds[0], POLLIN, 0};
        if (out.fds[0] >= 0) { outIndex = count; fds[count++] = {out.fds[0], POLLIN, 0}; }
        if (err.fds[0] >= 0) { errIndex = count; fds[count++] = {err.fds[0], POLLIN, 0}; }
        if (in.fds[1] >= 0) { inIndex = count; fds[count++] = {in.fds[1], POLLOUT, 0}; }
        int ready = ::poll(fds, static_cast<nfds_t>(count), pollTimeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // One read per pass, up to 64 KiB, so neither stream starves the other. A hang-up alone
        // does not close the pipe, because data may still be waiting; only a read of 0 or a real
        // error does.
        auto drain = [&](int index, StdioPipe& pipe, std::string& into) {
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t n = ::read(pipe.fds[0], buffer, sizeof buffer);
            if (n > 0) into.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN)) pipe.close(0);
        };
        drain(outIndex, out, result.standardOutput);
        drain(errIndex, err, result.standardError);
        if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // A write may take only part of the input: 100,000 bytes may go as 65,536 and then
            // 34,464. The end is closed after the last byte so that the child sees end of file.
            ssize_t n = ::write(in.fds[1], input.data() + inputWritten, input.size() - inputWritten);
            if (n > 0) inputWritten += static_cast<size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || inputWritten == input.size()) in.close(1);
        }
        // A grandchild may keep the pipes open after the child is gone: once
        // the child has been killed for a time-out or a stop, stop waiting for them.
        if (result.timedOut || result.stopped) {
            reap(WNOHANG);
            // Closing both read ends makes the loop condition false even if a grandchild still
            // holds the write ends.
            if (reaped) { out.close(0); err.close(0); }
        }
    }
    in.close(1);
    // Still needed when a failed poll left the loop early; this call blocks until the child exits.
    if (!reaped) reap(0);

    // A child that catches SIGTERM and exits with 0 gets exitCode 0 here, yet succeeded() stays
    // false because timedOut or stopped is set.
    if (WIFEXITED(waitStatus)) result.exitCode = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus)) result.signal = WTERMSIG(waitStatus);
    return result;
}

// Linux keeps this link pointing at the running binary, so the result does not depend on argv[0]
// or the working directory.
std::filesystem::path executableFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

} // namespace brimlark::platform
