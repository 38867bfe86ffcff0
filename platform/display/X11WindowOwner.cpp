/*
 * Works out the process behind a window, and the application's window inside a window manager's
 * frame. Building a WindowOwnerLookup waits for the server, so that send only queues requests and
 * receive does the waiting. Reading a reply uses up its cookie, so a Pending goes to receive once,
 * on the same connection. clientWindowsOf batches its requests in the same way, in two rounds.
 */
#include "X11WindowOwner.h"
#include "XcbReply.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace brimlark::platform::x11 {

namespace {

bool queryVersion(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    if (!res || !res->present) return false;
    XcbReply<xcb_res_query_version_reply_t> version(xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
    return version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
}

// A process id from outside: 1 … INT32_MAX, else none.
std::optional<std::int32_t> processId(std::uint32_t value) {
    // Without the upper bound, 4294967295 would become -1 in the cast.
    if (value == 0 || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// A missing property still gets a reply, with type None, so the type decides and no value needs to
// be transferred. The call uses up the cookie.
bool hasProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}
} // namespace

// The 0 lets the server create an unknown atom, so None here means a failed request, not an unused
// name.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

WindowOwnerLookup::WindowOwnerLookup(xcb_connection_t* connection)
    : connection_(connection), pidAtom_(internAtom(connection, "_NET_WM_PID")),
      serverKnowsClientPids_(queryVersion(connection)) {}

WindowOwnerLookup::Pending WindowOwnerLookup::send(xcb_window_t window) const {
    Pending pending{xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), std::nullopt};
    if (serverKnowsClientPids_) {
        // The server accepts a window's id here as naming the client that created it.
        const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        pending.creator = xcb_res_query_client_ids(connection_, 1, &spec);
    }
    return pending;
}

// Both replies are read even when the claim settles the answer, so none stays queued on the
// connection. A claim of 0 is rejected by processId, so with a creator of 4321 the result is 4321.
std::optional<std::int32_t> WindowOwnerLookup::receive(const Pending& pending) const {
    std::optional<std::int32_t> claimed;
    {
        XcbReply<xcb_get_property_reply_t> claim(xcb_get_property_reply(connection_, pending.claim, nullptr));
        // Format and length are checked before the value is read as one 32-bit number; a property
        // of another type comes back with no value.
        if (claim && claim->format == 32 && xcb_get_property_value_length(claim.get()) == 4)
            claimed = processId(*static_cast<const std::uint32_t*>(xcb_get_property_value(claim.get())));
    }
    std::optional<std::int32_t> created;
    if (pending.creator) {
        XcbReply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(connection_, *pending.creator, nullptr));
        if (reply) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                    xcb_res_client_id_value_value_length(it.data) >= 1) {
                    // The first process id entry ends the search, even if processId turns it down.
                    created = processId(*xcb_res_client_id_value_value(it.data));
                    break;
                }
            }
        }
    }
    return claimed ? claimed : created;
}

// The result has the same length and order as topLevels, so callers can match the two by index.
std::vector<xcb_window_t> clientWindowsOf(xcb_connection_t* c, const std::vector<xcb_window_t>& topLevels) {
    const xcb_atom_t wmState = internAtom(c, "WM_STATE");
    struct Top {
        xcb_get_property_cookie_t state;
        xcb_query_tree_cookie_t tree;
    };
    std::vector<Top> tops;
    for (xcb_window_t top : topLevels)
        tops.push_back({xcb_get_property(c, 0, top, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), xcb_query_tree(c, top)});
    // Children are asked about only for top-levels without WM_STATE, all at once.
    std::vector<std::vector<std::pair<xcb_window_t, xcb_get_property_cookie_t>>> children(topLevels.size());
    std::vector<bool> isClient(topLevels.size());
    for (size_t i = 0; i < topLevels.size(); ++i) {
        isClient[i] = hasProperty(c, tops[i].state);
        // The tree reply is read before the test below, so it is not left waiting for a top-level
        // that is itself a client.
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, tops[i].tree, nullptr));
        if (isClient[i] || !tree) continue;
        const xcb_window_t* ids = xcb_query_tree_children(tree.get());
        for (int k = 0; k < xcb_query_tree_children_length(tree.get()); ++k)
            children[i].emplace_back(ids[k], xcb_get_property(c, 0, ids[k], wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
    }
    // Starting from a copy leaves a top-level standing for itself when no child carries WM_STATE.
    std::vector<xcb_window_t> clients(topLevels);
    for (size_t i = 0; i < topLevels.size(); ++i) {
        bool found = isClient[i];
        for (const auto& [child, cookie] : children[i]) {  // every reply is read, found or not
            // hasProperty has to stay on the left: after a match, the short circuit would
            // otherwise skip reading the remaining replies. If children 7, 8 and 9 are listed and
            // 8 and 9 carry WM_STATE, 8 is kept.
            if (hasProperty(c, cookie) && !found) {
                clients[i] = child;
                found = true;
            }
        }
    }
    return clients;
}

} // namespace brimlark::platform::x11
