#include "CaptureTicks.h"

#include "platform/foundation/Continuation.h"
#include "platform/foundation/ProcessorTime.h"
#include "platform/foundation/Time.h"

#include <algorithm>
#include <cerrno>
#include <time.h>
#include <utility>

namespace brimlark::platform {

namespace {
// A tick taken this late, not counting the time the thread waited for a processor, means the
// capture stood still: the process or the X server was stopped. A busy machine delays ticks
// too, but by far less; one that starves the capture of processor time delays them by as
// much as it likes, and that time is the thread's wait for a processor.
constexpr std::int64_t kStandStill = 1'000'000'000;
// The continuation's signal is looked for this long after a late tick.
constexpr std::int64_t kContinuationWait = 1'000'000'000;
} // namespace

CaptureTicks::CaptureTicks(int frameRate)
    : interval_(1'000'000'000LL / std::max(1, frameRate)), next_(monotonicNanoseconds()),
      processorWaitAtTick_(threadProcessorWaitNanoseconds()) {}

std::int64_t CaptureTicks::stillFor(std::int64_t now) const {
    return now - next_ - (threadProcessorWaitNanoseconds() - processorWaitAtTick_);
}

void CaptureTicks::sleepUntilDue() const {
    const timespec due{static_cast<time_t>(next_ / 1'000'000'000), static_cast<long>(next_ % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

std::optional<CaptureTicks::Pause> CaptureTicks::pauseAfterWaking(std::int64_t woke) {
    if (stillFor(woke) > kStandStill) lateTick_ = Pause{next_, woke};
    if (!lateTick_) return std::nullopt;
    if (lastContinuedNanoseconds() >= lateTick_->stoppedAtNanoseconds) return std::exchange(lateTick_, std::nullopt);
    if (woke - lateTick_->resumedAtNanoseconds > kContinuationWait) lateTick_.reset();
    return std::nullopt;
}

CaptureTicks::Missed CaptureTicks::advance(std::int64_t now) {
    Missed missed{.standingStill = stillFor(now) > kStandStill};
    processorWaitAtTick_ = threadProcessorWaitNanoseconds();
    next_ += interval_;
    if (now > next_) {
        missed.ticks = (now - next_) / interval_ + 1;
        next_ += missed.ticks * interval_;
    }
    return missed;
}

CaptureTicks::Missed CaptureTicks::missedUntil(std::int64_t end) const {
    if (end < next_) return {};
    return {.ticks = (end - next_) / interval_ + 1, .standingStill = stillFor(end) > kStandStill};
}

} // namespace brimlark::platform
