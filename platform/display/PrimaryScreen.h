#pragma once
// The size and place of the primary screen in pixels. X11 has no backing
// scale: one point is one pixel.

#include "ToolkitWindows.h"

#include <optional>

namespace brimlark::platform {

struct ScreenPixels {
    int width = 0;
    int height = 0;
    int x = 0;  // its top-left corner in the root window's space
    int y = 0;
    bool operator==(const ScreenPixels&) const = default;
};

// The RandR primary output's mode size, else the first active output's, else
// the X screen's size. None when no X display can be opened.
std::optional<ScreenPixels> primaryScreenPixels();

// The root window's size now, at the origin: the extent of all screens
// together. None when no X display can be opened.
std::optional<ScreenPixels> allScreensPixels();

// Whether `event`, an event the toolkit read from its X connection (an xcb_generic_event_t), is
// RandR's word that the screen's configuration changed: its size, or a display's mode, place or
// connection. False without a connection or RandR.
bool isScreenConfigurationEvent(BorrowedXConnection connection, const void* event);

} // namespace brimlark::platform
