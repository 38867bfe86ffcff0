#pragma once
// The capture thread's clock: ticks on absolute monotonic deadlines at the frame rate, the
// ticks a slow grab covered (each a lost frame), and the capture standing still for more
// than a second. A stand-still is a pause worth telling only when the process was stopped
// and continued meanwhile (SIGSTOP, the whole desktop frozen with it), as the continuation's
// signal tells, which may come a moment after the late tick; a grab that only waited on a
// busy or stopped X server is no pause.

#include <cstdint>
#include <optional>

namespace brimlark::platform {

class CaptureTicks {
public:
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

private:
    std::int64_t interval_;
    std::int64_t next_;
    // A tick that came over a second late, not told yet: when nothing was captured.
    std::optional<Pause> lateTick_;
};

} // namespace brimlark::platform
