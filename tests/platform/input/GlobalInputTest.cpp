/*
 * Drives the global input monitor and the pointer locator with events made by FakeInput and
 * compares what they report. Monitors deliver events through a handler while the test thread
 * waits, so the collected events are guarded by a mutex and polled with waitFor before they are
 * compared. The pointer's position is asked for directly, with no waiting.
 */
#include "platform/input/GlobalInput.h"

#include "support/FakeInput.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace brimlark::platform;
using brimlark::Point;
using brimlark::testing::FakeInput;
using brimlark::testing::waitFor;

namespace {

// Collects the events of one monitor. It has to outlive that monitor, because the handler keeps a
// pointer to it.
struct Seen {
    std::mutex mutex;
    std::vector<std::pair<InputEventKind, std::uint32_t>> events;
    GlobalInputMonitor::Handler handler() {
        return [this](const InputEvent& e) {
            std::lock_guard lock(mutex);
            events.emplace_back(e.kind, e.detail);
        };
    }
    // Returns a copy made under the lock, so the caller can compare it while the handler goes on
    // appending.
    std::vector<std::pair<InputEventKind, std::uint32_t>> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
};

constexpr unsigned kKeycodeA = 38;  // "a" on the X server's default keymap

} // namespace

TEST(GlobalInput, EachMonitorSeesOnlyTheTypesItAskedFor) {
    using Events = std::vector<std::pair<InputEventKind, std::uint32_t>>;
    // Everything the test does, in order; each monitor must see exactly its share of it.
    const Events made = {{InputEventKind::buttonPress, 1},        {InputEventKind::buttonRelease, 1},
                         {InputEventKind::keyPress, kKeycodeA},   {InputEventKind::keyRelease, kKeycodeA},
                         {InputEventKind::buttonPress, 3},        {InputEventKind::buttonRelease, 3},
                         {InputEventKind::keyPress, kKeycodeA},   {InputEventKind::keyRelease, kKeycodeA}};
    const auto isButton = [](const auto& e) {
        return e.first == InputEventKind::buttonPress || e.first == InputEventKind::buttonRelease;
    };
    FakeInput input;
    // Asking for buttons or keys alone must give four of the eight events, and asking for both
    // must give all eight in the order made.
    for (const auto types : {InputEventTypes::buttons, InputEventTypes::keys, InputEventTypes::buttons | InputEventTypes::keys}) {
        Events expected;
        for (const auto& e : made)
            if (contains(types, isButton(e) ? InputEventTypes::buttons : InputEventTypes::keys)) expected.push_back(e);
        // Declared before the monitor so that it is destroyed after it; a new one for each pass
        // keeps earlier events out of the count.
        Seen seen;
        GlobalInputMonitor monitor(types, seen.handler());
        for (const auto& [kind, detail] : made) {
            if (isButton(std::pair(kind, detail)))
                input.button(detail, kind == InputEventKind::buttonPress);
            else
                input.key(detail, kind == InputEventKind::keyPress);
        }
        // Buttons and keys are interleaved, so an event of the wrong type would be
        // in the list before the count is reached.
        ASSERT_TRUE(waitFor([&] { return seen.snapshot().size() >= expected.size(); }));
        EXPECT_EQ(seen.snapshot(), expected) << "types " << static_cast<unsigned>(types);
    }
}

TEST(GlobalInput, PointerLocatorReportsWhereThePointerIs) {
    FakeInput input;
    PointerLocator pointer;
    // The origin, a point inside, and the last pixel of a 1920 by 1080 area.
    for (const Point target : {Point{0, 0}, Point{123, 456}, Point{1919, 1079}}) {
        input.moveTo(static_cast<int>(target.x), static_cast<int>(target.y));
        EXPECT_EQ(pointer.position(), std::optional<Point>(target));
    }
}

TEST(GlobalInput, KeyPressesCarryTheirSymbolTextAndTheModifiersHeldBefore) {
    constexpr unsigned kControl = 37, kShift = 50, kSuper = 133, kReturn = 36, kF5 = 71;  // default keymap
    struct Case {
        std::vector<unsigned> held;
        unsigned key;
        std::uint32_t keysym;
        std::string text;
        // The state just before the press, so a modifier shows up only in presses that come after
        // its own.
        unsigned modifiers;
    };
    const std::vector<Case> cases = {
        {{kControl, kShift}, kKeycodeA, 0x61, "a", KeyModifier::control | KeyModifier::shift},  // text as if unshifted
        {{}, kKeycodeA, 0x61, "a", 0},
        {{kSuper}, kReturn, 0xff0d, "\r", KeyModifier::super},
        {{kControl}, kF5, 0xffc2, "", KeyModifier::control},
        {{}, kShift, 0xffe1, "", 0},  // a modifier's own press: not yet held
    };
    FakeInput input;
    for (const Case& c : cases) {
        // The mutex and the list come before the monitor, whose handler refers to both, so they
        // are destroyed after it.
        std::mutex mutex;
        std::vector<InputEvent> presses;
        GlobalInputMonitor monitor(InputEventTypes::keys, [&](const InputEvent& e) {
            std::lock_guard lock(mutex);
            // Releases are left out, so the count awaited below is of presses alone.
            if (e.kind == InputEventKind::keyPress) presses.push_back(e);
        });
        for (unsigned k : c.held) input.key(k, true);
        input.key(c.key, true);
        input.key(c.key, false);
        // What was held is let go in reverse order, so the next case starts with no modifier down.
        for (auto k = c.held.rbegin(); k != c.held.rend(); ++k) input.key(*k, false);
        // Each held key makes a press of its own before the one under test: with Control and Shift
        // held there are three, and the last is the one to check.
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex);
            return presses.size() == c.held.size() + 1;
        }));
        // Held for as long as e is used, since another press could move the list's elements. It is
        // declared after the monitor, so it is released before the monitor is destroyed.
        std::lock_guard lock(mutex);
        const InputEvent& e = presses.back();
        EXPECT_EQ(e.detail, c.key);
        EXPECT_EQ(e.keysym, c.keysym) << c.key;
        EXPECT_EQ(e.text, c.text) << c.key;
        EXPECT_EQ(e.modifiers, c.modifiers) << c.key;
    }
}
