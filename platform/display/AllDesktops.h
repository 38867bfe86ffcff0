#pragma once
// Floating surfaces stay with the user on every virtual desktop. On X11 that is the EWMH desktop
// "all" (0xFFFFFFFF) together with the sticky state, set on the window before it is first mapped
// so the window manager sees them when it manages the window.

#include <cstdint>

namespace brimlark::platform {

// Marks an unmapped top-level window of the X display named by $DISPLAY. False when no display can
// be opened (the window then stays on the desktop it appears on).
bool showOnAllDesktops(std::uint32_t windowId);

} // namespace brimlark::platform
