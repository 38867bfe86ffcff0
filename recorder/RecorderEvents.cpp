#include "RecorderEvents.h"

#include "Output.h"

#include <cerrno>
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

void RecorderEvents::readCommands(std::function<void(const RecorderCommand&)> handler) {
    std::thread([this, handler = std::move(handler)] { readCommandsBlocking(handler); }).detach();
}

void RecorderEvents::readCommandsBlocking(const std::function<void(const RecorderCommand&)>& handler) {
    RecorderLineBuffer buffer;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(inputFd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (const auto& line : buffer.append(std::string_view(chunk, static_cast<size_t>(n)))) {
            if (auto command = decodeCommandLine(line)) handler(*command);
        }
    }
}

} // namespace brimlark::recorder
