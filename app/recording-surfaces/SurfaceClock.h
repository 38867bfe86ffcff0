#pragma once
// Time for the floating surfaces: what time it is, and "call me after N seconds" (once or
// repeatedly). The application runs on the system clock (QTimer on the main thread); tests and
// demo tools drive a FakeSurfaceClock by hand, so a countdown or a stale meter can be checked
// without waiting.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace brimlark {

// A scheduled call. Destroying the handle cancels it: a surface that keeps its timers as members
// can never be called after it is gone.
class SurfaceTimer {
public:
    virtual ~SurfaceTimer() = default;
};

class SurfaceClock {
public:
    virtual ~SurfaceClock() = default;

    // Seconds on a monotonic scale.
    virtual double now() const = 0;
    // Calls `tick` on the main thread `interval` seconds from now, then every `interval` seconds
    // when `repeats`, until the handle is destroyed. Main thread.
    virtual std::unique_ptr<SurfaceTimer> start(double interval, bool repeats, std::function<void()> tick) = 0;

    // The real clock.
    static SurfaceClock& system();
};

// A clock that moves only when told to.
class FakeSurfaceClock final : public SurfaceClock {
public:
    FakeSurfaceClock();
    ~FakeSurfaceClock() override;

    double now() const override;
    std::unique_ptr<SurfaceTimer> start(double interval, bool repeats, std::function<void()> tick) override;

    // Moves time forward by `seconds`, running every call that falls due on the way, in time order,
    // with now() showing each call's own time.
    void advance(double seconds);
    // Scheduled calls not yet cancelled or run.
    std::size_t pendingTimers() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace brimlark
