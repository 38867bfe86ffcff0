#pragma once
// Which process owns an X11 window, by one rule for the window list and the
// capture alike: the client's own claim (_NET_WM_PID on the window it
// created), else the local client the X server knows created that window
// (X-Resource 1.2). Older programs never set _NET_WM_PID; remote clients
// without it have no process here.
//
// For many windows, send() every request first and receive() afterwards, so a
// list costs one round trip, not one per window.

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace brimlark::platform::x11 {

class WindowOwnerLookup {
public:
    explicit WindowOwnerLookup(xcb_connection_t* connection);

    struct Pending {
        xcb_get_property_cookie_t claim;
        std::optional<xcb_res_query_client_ids_cookie_t> creator;
    };
    Pending send(xcb_window_t window) const;
    // Reads both replies; a window that is gone has no process.
    std::optional<std::int32_t> receive(const Pending& pending) const;
    std::optional<std::int32_t> processOf(xcb_window_t window) const { return receive(send(window)); }

private:
    xcb_connection_t* connection_;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
    bool serverKnowsClientPids_ = false;
};

// The window an application created for each top-level window (a child of the
// root): the top-level itself when it carries WM_STATE, else its first child
// that does (a window manager's frame holds the client), else the top-level
// (no window manager, or an override-redirect window).
std::vector<xcb_window_t> clientWindowsOf(xcb_connection_t* connection, const std::vector<xcb_window_t>& topLevels);

// An atom of this connection's server; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

} // namespace brimlark::platform::x11
