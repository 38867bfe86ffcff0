#pragma once
// The application's X connection, lent to the platform layer for the few window properties Qt has
// no API for.

#include "platform/display/ToolkitWindows.h"

namespace brimlark::x11 {

// Qt's own connection when the application runs on X11 (the xcb platform); null otherwise
// (offscreen in tests, Wayland).
platform::BorrowedXConnection connection();

} // namespace brimlark::x11
