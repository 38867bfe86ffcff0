#pragma once
// The capture thread's clock: ticks on absolute monotonic deadlines at the frame rate, the
// ticks a slow grab covered (each a lost frame), and the capture standing still for more
// than a second. A stand-still is a pause worth telling only when the process was stopped
// and continued meanwhile (SIGSTOP, the whole desktop frozen with it), as the continuation's
// signal tells, which may come a moment after the late tick; a grab that only waited on a
// busy or stopped X server is no pause. The time the thread waited for a processor is not
// standing still but a busy machine: a capture starved of processor time misses its ticks
// as surely as a slow one, and they are lost frames, not a pause.

#include <cstdint>
#include <optional>

namespace brimlark::platform {

class CaptureTicks {
public:
    // On the capture thread: the processor wait it reads is the calling thread's.
    explicit CaptureTicks(int frameRate);

    // Sleeps until the next tick is due.
    void sleepUntilDue() const;

    struct Pause {
        std::int64_t stoppedAtNanoseconds;  // the tick that was missed
        std::int64_t resumedAtNanoseconds;  // when the capture woke again
    };
    // Called as the thread wakes: a pause to tell, once, when it is known to be one.
    std::optional<Pause> pauseAfterWaking(std::int64_t wokeNanoseconds);

    struct Missed {
        std::int64_t ticks = 0;     // ticks lost since the one due
        bool standingStill = false;  // they were lost while the capture stood still
    };
    // Moves on to the next tick due after `nowNanoseconds`, past those the grab covered.
    Missed advance(std::int64_t nowNanoseconds);
    // As the capture ends at `endNanoseconds`: the ticks due from the one due now up to then,
    // none of them taken (a capture kept from its processor until the stop took none).
    Missed missedUntil(std::int64_t endNanoseconds) const;

private:
    // How late the tick due is at `now`, less the time the thread waited for a processor since
    // the last tick.
    std::int64_t stillFor(std::int64_t now) const;

    std::int64_t interval_;
    std::int64_t next_;
    std::int64_t processorWaitAtTick_;  // threadProcessorWaitNanoseconds() as the last tick was taken
    // A tick that came over a second late, not told yet: when nothing was captured.
    std::optional<Pause> lateTick_;
};

} // namespace brimlark::platform
