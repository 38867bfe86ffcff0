#pragma once
// A block that runs once after a delay unless cancelled first (time-outs and
// fallbacks in plain C++ code). Every delayed block of the process runs on one
// timer thread, in deadline order, so a pending time-out costs no thread of its
// own. Blocks must be short: one that may wait hands its work to a queue.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace brimlark {

class DelayedWork {
public:
    static std::shared_ptr<DelayedWork> schedule(std::chrono::milliseconds delay, std::function<void()> work);
    // After it returns the block will not start (it may be running already).
    // Drops the block, and what it captured, at once.
    void cancel();

private:
    friend class TimerThread;
    // Takes the block to run it now, or nothing when it was cancelled.
    std::function<void()> take();

    std::mutex mutex_;
    std::function<void()> work_;  // empty once cancelled or started
};

} // namespace brimlark
