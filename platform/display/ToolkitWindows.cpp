/*
 * Sets and reads window system state through the toolkit's own connection, which is borrowed and
 * so never closed here. Both calls look up an atom first, which waits for the server's reply.
 */
#include "ToolkitWindows.h"
#include "XcbReply.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace brimlark::platform {

namespace {

xcb_connection_t* xcb(BorrowedXConnection connection) { return static_cast<xcb_connection_t*>(connection.xcb); }

// The atom of a name, created when missing; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                              nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace

bool setWindowCardinalProperty(BorrowedXConnection connection, std::uint32_t windowId,
                               const std::string& propertyName, std::uint32_t value) {
    xcb_connection_t* c = xcb(connection);
    if (!c) return false;
    const xcb_atom_t property = internAtom(c, propertyName);
    if (property == XCB_ATOM_NONE) return false;
    // Sent without waiting for a result: true means the request went out, and an invalid window id
    // would come back later as an error on the toolkit's connection.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, windowId, property, XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(c);
    return true;
}

bool compositingManagerRunning(BorrowedXConnection connection, int screen) {
    xcb_connection_t* c = xcb(connection);
    if (!c) return false;
    // Each screen has a selection of its own, "_NET_WM_CM_S0" for screen 0; a compositing manager
    // holds it while it runs.
    const xcb_atom_t selection = internAtom(c, "_NET_WM_CM_S" + std::to_string(screen));
    if (selection == XCB_ATOM_NONE) return false;
    XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return reply && reply->owner != XCB_NONE;
}

} // namespace brimlark::platform
