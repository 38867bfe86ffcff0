/*
 * Polls the condition on the calling thread, with pauses that double from 1 ms to a cap of 50 ms.
 */
#include "WaitFor.h"

#include <algorithm>
#include <thread>

namespace brimlark::testing {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    // Catches a condition met during the last pause, and gives a zero timeout its one check.
    return condition();
}

} // namespace brimlark::testing
