/*
 * Redirects the root window's children into off-screen pictures, over an X connection of its own
 * that stays open until destruction. The constructor does all the work and waits for the server's
 * answer; an X step that fails leaves isKeeping false instead of throwing.
 */
#include "KeptWindowPictures.h"

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace brimlark::platform {

struct KeptWindowPictures::Impl {
    xcb_connection_t* conn = nullptr;
    bool keeping = false;

    Impl() {
        int screenNumber = 0;
        conn = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(conn)) return;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        if (!it.data) return;
        xcb_composite_query_version_reply_t* version =
            xcb_composite_query_version_reply(conn, xcb_composite_query_version(conn, 0, 4), nullptr);
        if (!version) return;
        std::free(version);
        xcb_generic_error_t* error = xcb_request_check(
            conn, xcb_composite_redirect_subwindows_checked(conn, it.data->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
        keeping = !error;
        std::free(error);
    }
    ~Impl() {
        // xcb_connect returns an object even when connecting failed, and that one has to be
        // released here as well.
        if (conn) xcb_disconnect(conn);
    }
};

KeptWindowPictures::KeptWindowPictures() : impl_(std::make_unique<Impl>()) {}
KeptWindowPictures::~KeptWindowPictures() = default;
bool KeptWindowPictures::isKeeping() const { return impl_->keeping; }

} // namespace brimlark::platform
