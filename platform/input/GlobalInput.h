#pragma once
// The pointer and the buttons and keys pressed anywhere on the desktop, not only
// in our own windows. X11 delivers these as XInput 2 raw events to a client that
// asks on the root window; that client is a connection of our own, read on a
// thread of its own, so the toolkit's event loop never sees or blocks them.
//
//     GlobalInputMonitor monitor(InputEventTypes::buttons, [](const InputEvent& e) { … });  // monitor's thread
//     PointerLocator pointer;
//     std::optional<Point> where = pointer.position();                                        // caller's thread
//
// Coordinates are the X11 root window's: origin at the top-left of the whole
// screen, y growing downwards, one point per pixel.

#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brimlark::platform {

inline constexpr const char* kInputErrorDomain = "Brimlark.Input";

enum class InputEventKind { buttonPress, buttonRelease, keyPress, keyRelease };

// X11's button numbers: 1 left, 2 middle, 3 right, 4–7 wheel steps, 8 and 9 side buttons.
inline constexpr std::uint32_t kLeftButton = 1;
inline constexpr std::uint32_t kRightButton = 3;

// Modifiers held at a key press; combine with |.
namespace KeyModifier {
constexpr unsigned shift = 1, control = 2, alt = 4, super = 8;
}

struct InputEvent {
    InputEventKind kind = InputEventKind::buttonPress;
    std::uint32_t detail = 0;          // the button number, or the key's X keycode
    std::int64_t monotonicNs = 0;      // when the monitor read it (CLOCK_MONOTONIC)
    // Keys only, read through the server's keymap: the key's symbol and its text as if no
    // modifier were held (level one of the active layout), and the modifiers held before this
    // key went down (a modifier key's own press does not count itself).
    std::uint32_t keysym = 0;          // an X keysym; 0 when the key has none
    std::string text;                  // UTF-8; empty when the symbol has no text
    unsigned modifiers = 0;            // KeyModifier bits
    bool operator==(const InputEvent&) const = default;
};

// Which events a monitor asks for; combine with |.
enum class InputEventTypes : unsigned { buttons = 1, keys = 2 };
constexpr InputEventTypes operator|(InputEventTypes a, InputEventTypes b) {
    return static_cast<InputEventTypes>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(InputEventTypes set, InputEventTypes types) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(types)) == static_cast<unsigned>(types);
}

class GlobalInputMonitor {
public:
    using Handler = std::function<void(const InputEvent&)>;

    // Opens its own X connection and starts reading. A monitor of keys follows the keyboard's
    // modifier state from the presses and releases it sees. `handler` runs on the
    // monitor's thread, one event at a time in the server's order; it hands
    // the event on (to the main thread) rather than doing work there. Throws
    // brimlark::Error (kInputErrorDomain) when the display cannot be opened or
    // has no XInput 2.
    GlobalInputMonitor(InputEventTypes types, Handler handler);
    // Stops reading and joins the thread: no handler call starts after it returns.
    ~GlobalInputMonitor();
    GlobalInputMonitor(const GlobalInputMonitor&) = delete;
    GlobalInputMonitor& operator=(const GlobalInputMonitor&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The pointer's position, asked of the X server on a connection kept for the
// purpose (a sampler asks many times a second).
class PointerLocator {
public:
    // Never throws; without a display every position is none.
    PointerLocator();
    ~PointerLocator();
    PointerLocator(const PointerLocator&) = delete;
    PointerLocator& operator=(const PointerLocator&) = delete;

    // One round trip. None without a display or when the server does not answer.
    std::optional<Point> position();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brimlark::platform
