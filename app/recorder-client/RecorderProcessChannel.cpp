#include "RecorderProcessChannel.h"

#include "app/core/SharedUtilities.h"
#include "platform/foundation/Error.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace brimlark {

namespace {
constexpr std::size_t kReadChunk = 65536;

enum class ReadResult { data, endOfStream, stopped };

// Waits for data on `fd` or the stop signal; reads one chunk.
ReadResult readChunk(int fd, int stop, std::string& into) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    while (true) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return ReadResult::endOfStream;
        }
        if (fds[1].revents) return ReadResult::stopped;
        char buffer[kReadChunk];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return ReadResult::endOfStream;
        into.assign(buffer, static_cast<size_t>(n));
        return ReadResult::data;
    }
}

// Drops what a cut through a multi-byte character left at the front: at most three
// continuation bytes, which no valid UTF-8 text starts with.
std::string_view withoutBrokenLead(std::string_view tail) {
    for (int i = 0; i < 3 && !tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80; ++i)
        tail.remove_prefix(1);
    return tail;
}
} // namespace

// What the reading threads share with the channel; they hold it, not the channel.
struct RecorderProcessChannel::State {
    std::mutex lock;  // guards lines and errorData; never held while reading, writing or calling back
    RecorderLineBuffer lines;
    std::string errorData;
    bool errorsCut = false;  // errorData lost bytes at its front
    MessageHandler onMessage;
    bool listening = false;          // the helper wrote a line (or counts as listening); under lock
    std::function<void()> heldStop;  // a stop asked for before that; under lock
    platform::FileDescriptor output;  // read ends
    platform::FileDescriptor errors;
    platform::FileDescriptor stop;    // an eventfd: readable once the readers must stop

    void appendErrors(std::string_view bytes) {
        std::lock_guard guard(lock);
        errorData.append(bytes);
        if (errorData.size() > kErrorTailBytes) {
            errorData.erase(0, errorData.size() - kErrorTailBytes);
            errorsCut = true;
        }
    }

    void readOutput() {
        std::string chunk;
        while (readChunk(output.get(), stop.get(), chunk) == ReadResult::data) deliver(chunk);
    }

    void deliver(std::string_view chunk) {
        std::vector<std::string> completed;
        std::function<void()> stop;
        {
            std::lock_guard guard(lock);
            completed = lines.append(chunk);
            if (!completed.empty()) stop = startListening();
        }
        if (stop) stop();
        for (const auto& line : completed)
            if (auto message = decodeMessageLine(line)) onMessage(*message);  // other lines are dropped
    }

    // Marks the helper as listening; returns the stop held until then. Under lock.
    std::function<void()> startListening() {
        listening = true;
        return std::exchange(heldStop, nullptr);
    }

    void readErrors() {
        std::string chunk;
        while (readChunk(errors.get(), stop.get(), chunk) == ReadResult::data) appendErrors(chunk);
    }
};

RecorderProcessChannel::RecorderProcessChannel(platform::ChildProcess& process, MessageHandler onMessage)
    : state_(std::make_shared<State>()) {
    auto input = platform::Pipe::create();
    auto output = platform::Pipe::create();
    auto errors = platform::Pipe::create();
    state_->stop = platform::FileDescriptor(::eventfd(0, EFD_CLOEXEC));
    if (!state_->stop) throw Error::fromErrno(errno, "Could not create the recorder channel");
    state_->onMessage = std::move(onMessage);
    state_->output = std::move(output.readEnd);
    state_->errors = std::move(errors.readEnd);
    input_ = std::move(input.writeEnd);
    process.setStandardInput(std::move(input.readEnd));
    process.setStandardOutput(std::move(output.writeEnd));
    process.setStandardError(std::move(errors.writeEnd));
    outputReader_ = std::thread([state = state_] { state->readOutput(); });
    errorReader_ = std::thread([state = state_] { state->readErrors(); });
}

RecorderProcessChannel::~RecorderProcessChannel() { stopReading(); }

void RecorderProcessChannel::stopReading() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(state_->stop.get(), &one, sizeof one);
    for (std::thread* reader : {&outputReader_, &errorReader_}) {
        if (!reader->joinable()) continue;
        // The message callback may release the channel; its own thread cannot wait for itself.
        if (reader->get_id() == std::this_thread::get_id()) reader->detach();
        else reader->join();
    }
}

void RecorderProcessChannel::send(const RecorderCommand& command) {
    const auto line = encodeLine(command);
    if (!line) throw Error(kRecordingErrorDomain, 1, "The audio command could not be encoded.");
    if (!input_) throw Error::fromErrno(EPIPE, "The recorder's input is closed");
    platform::writeWithoutBrokenPipeSignal(input_.get(), *line);
}

void RecorderProcessChannel::stopWhenListening(std::function<void()> stop) {
    {
        std::lock_guard guard(state_->lock);
        if (!state_->listening) {
            state_->heldStop = std::move(stop);
            return;
        }
    }
    stop();
}

void RecorderProcessChannel::treatAsListening() {
    std::function<void()> stop;
    {
        std::lock_guard guard(state_->lock);
        stop = state_->startListening();
    }
    if (stop) stop();
}

std::string RecorderProcessChannel::finish() {
    if (finished_) return {};
    finished_ = true;
    stopReading();
    // The helper has exited: what it wrote is all in the pipes, so read to the end
    // without waiting (a child it left behind may still hold a pipe open). Its last
    // lines (where the movie went, a last warning) may not have been read yet.
    const auto readRest = [](int fd, const std::function<void(std::string_view)>& take) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        char buffer[kReadChunk];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) take(std::string_view(buffer, static_cast<size_t>(n)));
    };
    readRest(state_->output.get(), [this](std::string_view bytes) { state_->deliver(bytes); });
    readRest(state_->errors.get(), [this](std::string_view bytes) { state_->appendErrors(bytes); });
    input_.reset();

    std::lock_guard guard(state_->lock);
    state_->heldStop = nullptr;  // the helper has gone: nothing left to stop
    const std::string_view kept = state_->errorsCut ? withoutBrokenLead(state_->errorData) : state_->errorData;
    return isValidUtf8(kept) ? std::string(kept) : std::string();
}

} // namespace brimlark
