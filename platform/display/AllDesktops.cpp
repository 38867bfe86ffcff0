/*
 * Writes the window manager hints over a short-lived X connection of its own, in a fixed order:
 * look up the atoms, change the properties, make one round trip, disconnect.
 */
#include "AllDesktops.h"
#include "XcbReply.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace brimlark::platform {

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                              nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

} // namespace

bool showOnAllDesktops(std::uint32_t windowId) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, and that object still has to be given to
    // xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = internAtom(connection, "_NET_WM_STATE_STICKY");
    if (desktop != XCB_ATOM_NONE) {
        const std::uint32_t all = 0xFFFFFFFF;
        // xcb takes format 32 data as true 32-bit units, so one uint32_t is the whole value.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, windowId, desktop, XCB_ATOM_CARDINAL, 32, 1, &all);
    }
    // Appending keeps the states already listed on the window; replacing would drop them.
    if (state != XCB_ATOM_NONE && sticky != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, windowId, state, XCB_ATOM_ATOM, 32, 1, &sticky);
    // A round trip, so the properties are on the server before the window's own connection maps it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return true;
}

} // namespace brimlark::platform
