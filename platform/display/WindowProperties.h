#pragma once
// What X11 says about one top-level window: its title and the application
// owning it, named the way the window list names them (ShareableContent.h).

#include "platform/display/ShareableContent.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brimlark::platform {

struct WindowProperties {
    std::string title;                                 // _NET_WM_NAME, else WM_NAME, else ""
    std::optional<RunningApplication> owningApplication;  // none without WM_CLASS and _NET_WM_PID
    bool operator==(const WindowProperties&) const = default;
};

// The window with this X11 id when it is on screen (mapped and viewable). None when
// there is no X display, no such window, or it is not viewable; never throws.
std::optional<WindowProperties> onScreenWindowProperties(std::uint32_t windowId);

} // namespace brimlark::platform
