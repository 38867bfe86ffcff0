#pragma once
// Window properties the application's toolkit has no API for, set through the X connection the
// toolkit already holds. Requests on that connection are ordered with the toolkit's own, so a
// property set right after a window is created reaches the server before the window is mapped.
//
//     platform::setWindowCardinalProperty(connection, windowId, "_NET_WM_…", 1);

#include <cstdint>
#include <string>

namespace brimlark::platform {

// An open X connection that someone else owns (the toolkit's xcb connection), lent for one call.
// Null means there is no X connection (offscreen, Wayland); every call then does nothing.
struct BorrowedXConnection {
    void* xcb = nullptr;
    explicit operator bool() const { return xcb != nullptr; }
};

// Sets a CARDINAL/32 property holding one value on a window and flushes the request. False when
// there is no connection or the server gives no atom for the name.
bool setWindowCardinalProperty(BorrowedXConnection connection, std::uint32_t windowId,
                               const std::string& propertyName, std::uint32_t value);

// Whether a compositing manager owns _NET_WM_CM_S<screen>, that is whether translucent windows
// are blended. False without a connection.
bool compositingManagerRunning(BorrowedXConnection connection, int screen);

} // namespace brimlark::platform
