#include "TerminationCleanup.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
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

} // namespace brimlark
