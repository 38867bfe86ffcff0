/*
 * Installs a SIGCONT handler at most once per process; the handler stores the current monotonic
 * time in an atomic that lastContinuedNanoseconds reads.
 */
#include "Continuation.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>

namespace brimlark {

namespace {

std::atomic<std::int64_t> lastContinued{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "written from a signal handler");

void noteContinuation(int) {
    // The handler may interrupt code that is about to read errno, so it must leave the value as it
    // found it.
    const int saved = errno;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    lastContinued.store(std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec, std::memory_order_relaxed);
    errno = saved;
}

} // namespace

void watchForContinuation() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction earlier {};
        // An ignored SIGCONT (SIG_IGN) is left alone too; the noted time then stays 0.
        if (::sigaction(SIGCONT, nullptr, &earlier) != 0 || earlier.sa_handler != SIG_DFL) return;
        struct sigaction action {};
        action.sa_handler = noteContinuation;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGCONT, &action, nullptr);
    });
}

std::int64_t lastContinuedNanoseconds() { return lastContinued.load(std::memory_order_relaxed); }

} // namespace brimlark
