#include "ChildProcess.h"

#include "platform/foundation/Error.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace brimlark::platform {

namespace {
int openProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int signalThroughHandle(int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
#else
    (void)pidfd;
    (void)signal;
    errno = ENOSYS;
    return -1;
#endif
}

ExitStatus statusFrom(int waitStatus) {
    ExitStatus status;
    if (WIFEXITED(waitStatus)) status.exitCode = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus)) status.signal = WTERMSIG(waitStatus);
    return status;
}
} // namespace

// Shared with the thread that waits for the child, so the wait outlives this object
// when the child outlives it. `mutex` orders signalling against reaping: while
// `status` is empty the child is at most a zombie, and its id cannot be reused.
struct ChildProcess::State {
    std::mutex mutex;
    std::condition_variable reaped;
    pid_t pid = -1;
    FileDescriptor handle;  // the pidfd, when the kernel has them
    std::optional<ExitStatus> status;
    TerminationHandler onTermination;
    std::thread waiter;
};

ChildProcess::ChildProcess(std::string executable, std::vector<std::string> arguments)
    : executable_(std::move(executable)), arguments_(std::move(arguments)), state_(std::make_shared<State>()) {}

ChildProcess::~ChildProcess() {
    std::thread waiter;
    {
        std::lock_guard lock(state_->mutex);
        waiter = std::move(state_->waiter);
    }
    if (!waiter.joinable()) return;
    // Joined when the child is gone (or when this runs on the waiter itself, as the
    // handler releases us); otherwise the waiter keeps its share of the state and ends with the child.
    if (waiter.get_id() == std::this_thread::get_id() || isRunning()) waiter.detach();
    else waiter.join();
}

void ChildProcess::setTerminationHandler(TerminationHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->onTermination = std::move(handler);
}

void ChildProcess::launch() {
    if (pid_ > 0) throw Error("Brimlark.Process", EALREADY, "The process " + executable_ + " was launched already");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_) posix_spawn_file_actions_adddup2(&actions, stdin_.get(), STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdout_) posix_spawn_file_actions_adddup2(&actions, stdout_.get(), STDOUT_FILENO);
    if (stderr_) posix_spawn_file_actions_adddup2(&actions, stderr_.get(), STDERR_FILENO);

    // Default signal handling and no blocked signals, whatever this process does.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, noMask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noMask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argvStore{executable_};
    argvStore.insert(argvStore.end(), arguments_.begin(), arguments_.end());
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, executable_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child holds its ends now; ours must go, or a reader never sees the end of its stream.
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
    if (rc != 0) throw Error::fromErrno(rc, "Could not start " + executable_);
    pid_ = pid;

    std::lock_guard lock(state_->mutex);
    state_->pid = pid;
    // Nobody reaps the child but the waiter, so the id is still this child's here.
    state_->handle = FileDescriptor(openProcessHandle(pid));
    state_->waiter = std::thread([state = state_] {
        siginfo_t info{};
        // Wait for the exit without reaping, so the id stays reserved while signals may go out.
        while (::waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
        TerminationHandler handler;
        ExitStatus status;
        {
            std::lock_guard lock(state->mutex);
            int waitStatus = 0;
            pid_t reaped;
            while ((reaped = ::waitpid(state->pid, &waitStatus, 0)) < 0 && errno == EINTR) {}
            if (reaped == state->pid) status = statusFrom(waitStatus);  // else someone else reaped it: no status to tell
            state->status = status;
            state->handle.reset();
            handler = std::move(state->onTermination);
        }
        state->reaped.notify_all();
        if (handler) handler(status);
    });
}

bool ChildProcess::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->pid > 0 && !state_->status;
}

bool ChildProcess::sendSignal(int signal) {
    std::lock_guard lock(state_->mutex);
    if (state_->pid <= 0 || state_->status) return false;
    if (state_->handle) return signalThroughHandle(state_->handle.get(), signal) == 0;
    return ::kill(state_->pid, signal) == 0;  // unreaped under our lock: still our child
}

ExitStatus ChildProcess::waitForExit() {
    std::unique_lock lock(state_->mutex);
    if (state_->pid <= 0) throw Error("Brimlark.Process", ESRCH, "The process " + executable_ + " was never launched");
    state_->reaped.wait(lock, [this] { return state_->status.has_value(); });
    return *state_->status;
}

std::optional<ExitStatus> ChildProcess::exitStatus() const {
    std::lock_guard lock(state_->mutex);
    return state_->status;
}

} // namespace brimlark::platform
