/*
 * Builds the display list in two steps: the output details are requested for the whole list before
 * the first reply is read, then the CRTC behind each lit output is asked for one at a time. The
 * configuration timestamp from the first reply goes with these requests, tying them to one state
 * of the screen. An empty vector differs from none: outputs exist, but no usable one shows a
 * picture.
 */
#include "X11Displays.h"

#include "UnicodeText.h"
#include "XcbReply.h"

#include <xcb/randr.h>

namespace brimlark::platform::x11 {

std::optional<std::vector<DisplayInfo>> randrDisplays(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!randr || !randr->present) return std::nullopt;
    XcbReply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
        connection, xcb_randr_get_screen_resources_current(connection, root), nullptr));
    if (!resources || xcb_randr_get_screen_resources_current_outputs_length(resources.get()) == 0) return std::nullopt;
    // This points into the resources reply, which therefore has to outlive both loops below.
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    const auto timestamp = resources->config_timestamp;
    std::vector<xcb_randr_get_output_info_cookie_t> infoCookies;
    // Cookies are stored in output order, so index i names the same output in both loops.
    for (int i = 0; i < count; ++i) infoCookies.push_back(xcb_randr_get_output_info(connection, outputs[i], timestamp));
    std::vector<DisplayInfo> out;
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(connection, infoCookies[static_cast<size_t>(i)], nullptr));
        // A connected output that is switched off has no CRTC and so no place on the screen.
        if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED || info->crtc == XCB_NONE) continue;
        XcbReply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
            connection, xcb_randr_get_crtc_info(connection, info->crtc, timestamp), nullptr));
        // A configuration that changed meanwhile answers with a failed status.
        if (!crtc || crtc->status != XCB_RANDR_SET_CONFIG_SUCCESS || crtc->width == 0 || crtc->height == 0) continue;
        // The name is not null-terminated, so its length has to come from the reply.
        const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
        DisplayInfo display;
        display.id = outputs[i];
        display.name = validUtf8({name, static_cast<size_t>(xcb_randr_get_output_info_name_length(info.get()))});
        display.width = crtc->width;
        display.height = crtc->height;
        // The frame is in root window coordinates: a 1920×1080 display to the right of another of
        // that size gets {1920, 0, 1920, 1080}. Outputs mirrored on one CRTC are listed separately
        // with equal frames.
        display.frame = {double(crtc->x), double(crtc->y), double(crtc->width), double(crtc->height)};
        out.push_back(std::move(display));
    }
    return out;
}

} // namespace brimlark::platform::x11
