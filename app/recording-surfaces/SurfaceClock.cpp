/*
 * Runs callbacks after a delay, either on Qt timers or on a clock that a caller moves by hand. In
 * both cases start() returns a handle whose destruction cancels the call, so the handle has to be
 * kept for as long as the call is wanted. The hand-driven clock keeps its pending calls in a
 * shared State, which its handles reach through weak pointers. Its advance() picks the earliest
 * due entry, sets the time to it and runs it, until nothing more is due.
 */
#include "SurfaceClock.h"

#include "app/controls/Theme.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <limits>

namespace brimlark {

namespace {

class QtSurfaceTimer final : public SurfaceTimer {
public:
    QtSurfaceTimer(double interval, bool repeats, std::function<void()> tick) : m_timer(new QTimer) {
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!repeats);
        // Whole milliseconds: 0.0166 s becomes 17 ms, and a negative interval becomes 0.
        m_timer->setInterval(static_cast<int>(std::lround(std::max(0.0, interval) * 1000)));
        // The connection owns the callback, so it outlives a handle that is destroyed during the
        // tick, until the deferred delete of the timer.
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(tick));
        m_timer->start();
    }
    ~QtSurfaceTimer() override {
        // The handle may be dropped from inside the tick it scheduled: stop at once, delete from
        // the event loop.
        m_timer->stop();
        m_timer->deleteLater();
    }

private:
    QTimer* m_timer;
};

class SystemSurfaceClock final : public SurfaceClock {
public:
    SystemSurfaceClock() { m_elapsed.start(); }
    double now() const override { return static_cast<double>(m_elapsed.nsecsElapsed()) / 1e9; }
    std::unique_ptr<SurfaceTimer> start(double interval, bool repeats, std::function<void()> tick) override {
        assertMainThread();
        return std::make_unique<QtSurfaceTimer>(interval, repeats, std::move(tick));
    }

private:
    QElapsedTimer m_elapsed;
};

} // namespace

SurfaceClock& SurfaceClock::system() {
    static SystemSurfaceClock clock;
    return clock;
}

struct FakeSurfaceClock::State {
    struct Entry {
        double due;
        double interval;
        bool repeats;
        std::shared_ptr<std::function<void()>> tick;
    };
    double now = 0;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Entry> entries;  // by id: equal due times run in scheduling order
};

namespace {

class FakeSurfaceTimer final : public SurfaceTimer {
public:
    // The weak pointer lets a handle outlive its clock. Erasing the id of a one-shot call that has
    // already run does nothing.
    FakeSurfaceTimer(std::weak_ptr<FakeSurfaceClock::State> state, std::uint64_t id)
        : m_state(std::move(state)), m_id(id) {}
    ~FakeSurfaceTimer() override {
        if (auto state = m_state.lock()) state->entries.erase(m_id);
    }

private:
    std::weak_ptr<FakeSurfaceClock::State> m_state;
    std::uint64_t m_id;
};

} // namespace

FakeSurfaceClock::FakeSurfaceClock() : m_state(std::make_shared<State>()) {}
FakeSurfaceClock::~FakeSurfaceClock() = default;

double FakeSurfaceClock::now() const { return m_state->now; }

std::unique_ptr<SurfaceTimer> FakeSurfaceClock::start(double interval, bool repeats, std::function<void()> tick) {
    const std::uint64_t id = m_state->nextId++;
    const double step = std::max(0.0, interval);
    m_state->entries.emplace(
        id, State::Entry{m_state->now + step, step, repeats, std::make_shared<std::function<void()>>(std::move(tick))});
    return std::make_unique<FakeSurfaceTimer>(m_state, id);
}

void FakeSurfaceClock::advance(double seconds) {
    // Due times are compared with a little slack, so ten 0.1 s steps make one second.
    constexpr double slack = 1e-9;
    // With a 0.5 s repeating call and the time at 0, advance(1.2) runs it at 0.5 and 1.0, leaves
    // it due at 1.5 and ends at 1.2.
    const double target = m_state->now + std::max(0.0, seconds);
    for (;;) {
        auto next = m_state->entries.end();
        for (auto it = m_state->entries.begin(); it != m_state->entries.end(); ++it)
            if (next == m_state->entries.end() || it->second.due < next->second.due - slack) next = it;
        if (next == m_state->entries.end() || next->second.due > target + slack) break;
        // An entry may be due a hair before the present time because of the slack; the maximum
        // keeps time from running backwards.
        m_state->now = std::max(m_state->now, next->second.due);
        auto tick = next->second.tick;  // the call may cancel its own timer
        // The entry is moved on or erased before the call, since the tick may erase it and leave
        // the iterator dangling. A repeating call with interval 0 runs once here; otherwise this
        // loop would not end.
        if (next->second.repeats && next->second.interval > 0)
            next->second.due += next->second.interval;
        else
            m_state->entries.erase(next);
        (*tick)();
    }
    m_state->now = target;
}

std::size_t FakeSurfaceClock::pendingTimers() const { return m_state->entries.size(); }

} // namespace brimlark
