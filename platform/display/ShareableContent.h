#pragma once
// What the X server can show right now: displays, top-level windows and the
// applications (processes) that own them. Plain values; the X11 query that
// fills them lives beside this header.
//
// Geometry is in the global X11 root space in pixels with scale 1 (a point is
// a pixel), y growing downwards as X11 reports it.

#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimlark::platform {

struct DisplayInfo {
    std::uint32_t id = 0;  // the RandR output id
    std::string name;      // the RandR output name ("HDMI-1", "screen" on plain Xvfb)
    int width = 0;         // points, as reported
    int height = 0;
    Rect frame;            // in the root window's space
    bool operator==(const DisplayInfo&) const = default;
};

struct RunningApplication {
    std::int32_t processId = 0;     // _NET_WM_PID, else the X server's (X-Resource) for local clients
    std::string name;               // WM_CLASS class name, else the process name
    std::string bundleIdentifier;   // closest honest value: the WM_CLASS instance, else the executable path
    bool operator==(const RunningApplication&) const = default;
};

struct WindowInfo {
    std::uint32_t id = 0;  // the X11 window id (the client window, not the frame)
    std::string title;     // _NET_WM_NAME, else WM_NAME, else ""
    int layer = 0;         // 0 for ordinary windows; see the query for how others are told apart
    bool onScreen = false; // mapped and viewable
    bool active = false;   // _NET_ACTIVE_WINDOW
    Rect frame;            // root-space frame, with the border and the window manager's decorations
    std::optional<RunningApplication> owningApplication;
    bool operator==(const WindowInfo&) const = default;
};

struct ShareableContent {
    std::vector<DisplayInfo> displays;              // RandR order
    std::vector<WindowInfo> windows;                // on screen or active, front to back
    std::vector<RunningApplication> applications;   // in order of first appearance among windows
    bool operator==(const ShareableContent&) const = default;
};

inline constexpr const char* kDisplayErrorDomain = "Brimlark.Display";

// Asks the X server named by DISPLAY for its displays (RandR outputs that are
// connected and show a CRTC), its top-level windows that are on screen or
// active, front to back, and the applications owning them. Throws a
// brimlark::Error (kDisplayErrorDomain) when the display cannot be opened.
ShareableContent currentShareableContent();

} // namespace brimlark::platform
