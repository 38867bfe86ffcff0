#include "RecorderEvents.h"

#include "Output.h"

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace brimlark::recorder {

RecorderEvents& RecorderEvents::shared() {
    static auto* instance = new RecorderEvents(STDOUT_FILENO, STDIN_FILENO);  // never released
    return *instance;
}

void RecorderEvents::send(const RecorderMessage& message) {
    std::lock_guard guard(lock_);
    auto line = encodeLine(message);
    if (!line) return;
    writeAll(outputFd_, *line);  // one write per line; the lock keeps lines whole
}

namespace {
void readCommandsFrom(int fd, const std::function<void(const RecorderCommand&)>& handler) {
    RecorderLineBuffer buffer;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (const auto& line : buffer.append(std::string_view(chunk, static_cast<size_t>(n)))) {
            if (auto command = decodeCommandLine(line)) handler(*command);
        }
    }
}
} // namespace

void RecorderEvents::readCommands(std::function<void(const RecorderCommand&)> handler) {
    // The detached reader owns a descriptor of its own and nothing of this
    // object, which may be gone before the input ends.
    const int fd = ::fcntl(inputFd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    std::thread([fd, handler = std::move(handler)] {
        readCommandsFrom(fd, handler);
        ::close(fd);
    }).detach();
}

void RecorderEvents::readCommandsBlocking(const std::function<void(const RecorderCommand&)>& handler) {
    readCommandsFrom(inputFd_, handler);
}

} // namespace brimlark::recorder
