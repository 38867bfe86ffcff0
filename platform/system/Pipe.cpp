#include "Pipe.h"

#include "platform/foundation/Error.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace brimlark::platform {

void FileDescriptor::reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Pipe Pipe::create() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw Error::fromErrno(errno, "Could not create a pipe");
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

void writeWithoutBrokenPipeSignal(int fd, std::string_view bytes) {
    // Linux has no per-descriptor switch for SIGPIPE: block it on this thread for
    // the write, and take back the one the write raised, unless one was already pending.
    sigset_t pipeOnly, previous, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    int failure = 0;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (failure == EPIPE && !alreadyPending) {
        const timespec none{};
        while (sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (failure) throw Error::fromErrno(failure, "Could not write to the pipe");
}

} // namespace brimlark::platform
