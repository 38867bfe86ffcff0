#pragma once
// The displays of an X server as RandR lists them, on a connection the caller
// owns: the window list asks once, the screen capture again whenever the
// screen's configuration changes under a recording.

#include "ShareableContent.h"

#include <xcb/xcb.h>

#include <optional>
#include <vector>

namespace brimlark::platform::x11 {

// Connected RandR outputs that show a CRTC, in the server's output order. None
// when the server lists no RandR outputs at all (no extension, or an empty list):
// then its one screen is all there is to show.
std::optional<std::vector<DisplayInfo>> randrDisplays(xcb_connection_t* connection, xcb_window_t root);

} // namespace brimlark::platform::x11
