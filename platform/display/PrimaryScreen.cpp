/*
 * Answers questions about screen size over a connection opened for each call, and recognises RandR
 * events on a connection the toolkit lends. The size queries share withDefaultScreen, which finds
 * the screen $DISPLAY names and closes the connection afterwards. Each step that gets no answer
 * falls back to a coarser source, down to the size in the connection's setup.
 */
#include "PrimaryScreen.h"
#include "XcbReply.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace brimlark::platform {

namespace {

std::optional<ScreenPixels> crtcSize(xcb_connection_t* c, xcb_randr_output_t output) {
    XcbReply<xcb_randr_get_output_info_reply_t> info(
        xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr));
    // An output without a CRTC is connected to nothing it could show, or is switched off, so it
    // has no mode or place to report.
    if (!info || info->crtc == XCB_NONE) return std::nullopt;
    XcbReply<xcb_randr_get_crtc_info_reply_t> crtc(
        xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, info->crtc, XCB_CURRENT_TIME), nullptr));
    if (!crtc || crtc->width == 0 || crtc->height == 0) return std::nullopt;
    return ScreenPixels{crtc->width, crtc->height, crtc->x, crtc->y};
}

std::optional<ScreenPixels> randrPrimary(xcb_connection_t* c, xcb_window_t root) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    // Has to come before the first RandR request: xcb shuts down a connection that is asked for an
    // extension the server lacks.
    if (!extension || !extension->present) return std::nullopt;
    XcbReply<xcb_randr_get_output_primary_reply_t> primary(
        xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr));
    // A primary output that shows nothing is passed over, and the search below takes the first
    // output that does.
    if (primary && primary->output != XCB_NONE)
        if (auto size = crtcSize(c, primary->output)) return size;
    // The "current" request returns what the server already knows, without the slow probing of the
    // hardware that the plain one may cause.
    XcbReply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    if (!resources) return std::nullopt;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i)
        if (auto size = crtcSize(c, outputs[i])) return size;
    return std::nullopt;
}

// Runs `read` with a connection to $DISPLAY and its default screen; none without one.
template <class Read>
std::optional<ScreenPixels> withDefaultScreen(Read read) {
    int screenNumber = 0;
    // The deleter also runs for a connection that failed, which xcb requires to be released too.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, &screenNumber),
                                                                            &xcb_disconnect);
    xcb_connection_t* c = connection.get();
    if (!c || xcb_connection_has_error(c)) return std::nullopt;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return std::nullopt;
    // The connection and screen last only for this call, so `read` must return plain values and
    // keep neither.
    return read(c, *it.data);
}
} // namespace

std::optional<ScreenPixels> primaryScreenPixels() {
    return withDefaultScreen([](xcb_connection_t* c, const xcb_screen_t& screen) {
        if (auto size = randrPrimary(c, screen.root)) return *size;
        return ScreenPixels{screen.width_in_pixels, screen.height_in_pixels};
    });
}

std::optional<ScreenPixels> allScreensPixels() {
    return withDefaultScreen([](xcb_connection_t* c, const xcb_screen_t& screen) {
        // The connection's setup holds the size at connect time; the root's geometry follows RandR changes.
        XcbReply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c, xcb_get_geometry(c, screen.root), nullptr));
        // x and y stay 0, the root window's own origin.
        if (root) return ScreenPixels{root->width, root->height};
        return ScreenPixels{screen.width_in_pixels, screen.height_in_pixels};
    });
}

bool isScreenConfigurationEvent(BorrowedXConnection connection, const void* event) {
    if (!connection || !event) return false;
    auto* c = static_cast<xcb_connection_t*>(connection.xcb);
    // Answered from what xcb learned when the toolkit asked for RandR: no round trip.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present) return false;
    // The top bit marks an event sent by another client and is not part of the type.
    const int type = static_cast<const xcb_generic_event_t*>(event)->response_type & 0x7f;
    // The server assigns each extension its first event number at run time. If RandR's is 89, a
    // screen change arrives as 89 and the general notification as 90.
    return type == randr->first_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr->first_event + XCB_RANDR_NOTIFY;
}

} // namespace brimlark::platform
