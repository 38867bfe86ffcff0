#include "TerminationCleanup.h"

#include "Error.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace brimlark {

namespace {

// A slot is free, being filled, holding a path, or taken by the handler (which ends the process).
enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2, kRemoving = 3 };

// Enough for the temporary files one process has open at a time, with room to spare.
constexpr int kSlots = 64;

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX] = {};
};

Slot slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only use lock-free atomics");

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void removeRegisteredAndEnd(int signal) {
    for (Slot& slot : slots) {
        int held = kHeld;
        if (slot.state.compare_exchange_strong(held, kRemoving, std::memory_order_acq_rel)) ::unlink(slot.path);
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

} // namespace

void installTerminationCleanup() {
    struct sigaction action {};
    action.sa_handler = removeRegisteredAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);  // one handler run at a time
    action.sa_flags = SA_RESETHAND;
    for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

RemovedOnTermination::RemovedOnTermination(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.empty() || text.size() >= PATH_MAX) return;
    for (int i = 0; i < kSlots; ++i) {
        int free = kFree;
        if (!slots[i].state.compare_exchange_strong(free, kFilling, std::memory_order_acq_rel)) continue;
        std::memcpy(slots[i].path, text.c_str(), text.size() + 1);
        slots[i].state.store(kHeld, std::memory_order_release);
        slot_ = i;
        return;
    }
}

RemovedOnTermination::~RemovedOnTermination() { release(); }

RemovedOnTermination::RemovedOnTermination(RemovedOnTermination&& other) noexcept : slot_(other.slot_) {
    other.slot_ = -1;
}

RemovedOnTermination& RemovedOnTermination::operator=(RemovedOnTermination&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

void RemovedOnTermination::release() noexcept {
    if (slot_ < 0) return;
    int held = kHeld;
    // Taken by the handler: the process is ending, the slot is never used again.
    slots[slot_].state.compare_exchange_strong(held, kFree, std::memory_order_acq_rel);
    slot_ = -1;
}

namespace {

// The one TerminationStop's pipe, which its handler writes each signal's number to (the only thing
// done in signal context), and the actions it replaced. The write end is taken away before it is
// closed, so a handler still running on another thread as the stop ends finds no descriptor
// rather than one since reused for another file.
int stopReadEnd = -1;
std::atomic<int> stopWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction earlierActions[std::size(kSignals)];
std::atomic<bool> stopInstalled{false};

void writeStopSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(stopWriteEnd.load(), &number, 1);
    errno = saved;
}

} // namespace

TerminationStop::TerminationStop() {
    if (stopInstalled.exchange(true)) throw Error("Brimlark.Termination", 1, "A termination stop is already in place.");
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        stopInstalled = false;
        throw Error::fromErrno(errno, "Could not watch for termination signals");
    }
    stopReadEnd = ends[0];
    stopWriteEnd = ends[1];
    // The number 0 is no signal: the destructor's word to stop watching.
    watcher_ = std::jthread([this] {
        unsigned char number = 0;
        for (;;) {
            const auto got = ::read(stopReadEnd, &number, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got != 1 || number == 0) return;
            int none = 0;
            signal_.compare_exchange_strong(none, number);
            source_.request_stop();
        }
    });
    struct sigaction action {};
    action.sa_handler = writeStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], nullptr, &earlierActions[i]);
        // A signal the program was started to ignore (nohup) stays ignored.
        if (earlierActions[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &action, nullptr);
    }
}

// The earlier actions first, so that no signal is taken after the watcher has read its last.
void TerminationStop::finish() noexcept {
    if (finished_) return;
    finished_ = true;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &earlierActions[i], nullptr);
    const unsigned char stop = 0;
    [[maybe_unused]] const auto written = ::write(stopWriteEnd.load(), &stop, 1);
    watcher_.join();
}

TerminationStop::~TerminationStop() {
    finish();
    ::close(stopWriteEnd.exchange(-1));
    ::close(stopReadEnd);
    stopReadEnd = -1;
    stopInstalled = false;
}

void TerminationStop::endIfSignalled() {
    finish();
    if (const int signal = signal_.load()) ::raise(signal);
}

} // namespace brimlark
