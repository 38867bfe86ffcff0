#pragma once
// System-wide hot keys on X11: a key with modifiers grabbed on the root window,
// so its presses reach us whichever window has the focus. One dispatcher per
// process owns the grabs on an X connection and thread of its own and routes
// each press to the registration that grabbed it.
//
//     auto grab = HotKeyDispatcher::shared().grab(0x37 /* XK_7 */, kHotKeyControl | kHotKeyShift,
//                                                 [](std::uint64_t id) { … });   // dispatcher's thread
//     if (!grab) …                                  // another program holds the key, or no display
//     HotKeyDispatcher::shared().ungrab(*grab);
//
// Presses are routed, never logged or kept.

#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>

namespace brimlark::platform {

// X11's modifier masks, as a grab takes them.
inline constexpr std::uint16_t kHotKeyShift = 1;    // ShiftMask
inline constexpr std::uint16_t kHotKeyControl = 4;  // ControlMask
inline constexpr std::uint16_t kHotKeyAlt = 8;      // Mod1Mask
inline constexpr std::uint16_t kHotKeySuper = 64;   // Mod4Mask

class HotKeyDispatcher {
public:
    // Gets the id of the grab whose key was pressed, on the dispatcher's thread;
    // hand it on (to the main thread) rather than working there.
    using Handler = std::function<void(std::uint64_t grabID)>;

    // The process's dispatcher; its connection opens with the first grab.
    static HotKeyDispatcher& shared();

    HotKeyDispatcher();
    // Releases every grab and joins the thread.
    ~HotKeyDispatcher();
    HotKeyDispatcher(const HotKeyDispatcher&) = delete;
    HotKeyDispatcher& operator=(const HotKeyDispatcher&) = delete;

    // Any thread. Grabs the key carrying `keysym` with exactly `modifiers`, also
    // while Caps Lock or Num Lock is on. None (and nothing held) when there is no
    // display, no key on the keyboard carries the keysym, or another client
    // already holds the combination. Grab ids are never reused.
    std::optional<std::uint64_t> grab(std::uint32_t keysym, std::uint16_t modifiers, Handler handler);
    // Any thread. Releases the grab; a press already read may still be handed
    // to its handler, so receivers check that the id is still theirs.
    void ungrab(std::uint64_t grabID);

private:
    struct Impl;
    std::mutex mutex_;
    std::unique_ptr<Impl> impl_;  // opened lazily, under mutex_
};

} // namespace brimlark::platform
