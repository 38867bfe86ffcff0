/*
 * Queues outgoing messages and reads incoming commands over two file descriptors. send encodes a
 * message and appends it to a bounded queue; writeLoop, on a thread started by the first accepted
 * line, takes lines off and writes them with the lock released. flush watches the same state
 * through the shared condition variable, and the destructor flushes before it stops and joins the
 * writer. Reading shares none of this state.
 */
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

RecorderEvents::~RecorderEvents() {
    flush();
    {
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void RecorderEvents::send(const RecorderMessage& message) {
    auto line = encodeLine(message);
    if (!line) return;
    {
        std::lock_guard guard(lock_);
        // With 64 lines waiting, a levels message is dropped while any other kind still enters, up
        // to 4096.
        const std::size_t room = message.kind == RecorderMessage::Kind::levels ? kLevelsRoom : kQueueCapacity;
        if (lines_.size() >= room) {
            ++dropped_;
            return;
        }
        lines_.push_back(std::move(*line));
        if (!writer_.joinable()) writer_ = std::thread([this] { writeLoop(); });
    }
    changed_.notify_all();
}

void RecorderEvents::writeLoop() {
    pthread_setname_np(pthread_self(), "brimlark-events");
    std::unique_lock lock(lock_);
    for (;;) {
        changed_.wait(lock, [&] { return ending_ || !lines_.empty(); });
        // Ending wins over waiting lines, so those the destructor's flush gave up on are
        // discarded.
        if (ending_ || lines_.empty()) return;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        // The line has left the queue but is not out yet; without this flag flush would return too
        // early.
        writing_ = true;
        lock.unlock();
        writeAll(outputFd_, line);  // one writer: lines stay whole
        lock.lock();
        writing_ = false;
        ++written_;
        changed_.notify_all();
    }
}

void RecorderEvents::flush(std::chrono::milliseconds patience) {
    std::unique_lock lock(lock_);
    for (;;) {
        if (lines_.empty() && !writing_) return;
        // Patience restarts with each written line: ten lines taking 900 ms each are all awaited
        // under a limit of 1000 ms.
        const std::uint64_t before = written_;
        if (!changed_.wait_for(lock, patience, [&] { return written_ != before || (lines_.empty() && !writing_); }))
            return;
    }
}

std::size_t RecorderEvents::droppedLines() const {
    std::lock_guard guard(lock_);
    return dropped_;
}

namespace {
void readCommandsFrom(int fd, const std::function<void(const RecorderCommand&)>& handler) {
    RecorderLineBuffer buffer;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // A read can end in the middle of a line, so the buffer lives across reads.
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
