/*
 * Fetches a window's icon property over a short-lived X connection and picks one picture from it.
 * windowIcon does the talking to the server and passes the reply's items to nearestIcon, which
 * walks them once and copies out the best picture. The span points into the reply's memory, so
 * that copy has to be made before the reply is released on return.
 */
#include "WindowIcon.h"
#include "XcbReply.h"

#include "XDeadline.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace brimlark::platform {

std::optional<IconPixels> nearestIcon(std::span<const std::uint32_t> items, int side) {
    std::optional<IconPixels> best;
    std::size_t at = 0;
    // The position does not pass the end, so the unsigned subtraction cannot wrap; an empty span
    // skips the loop and gives none.
    while (items.size() - at >= 2) {
        const std::uint32_t width = items[at], height = items[at + 1];
        // A picture's size is the only way to find the next one, so a bad header ends the walk,
        // keeping the best so far. The limit also keeps the product at or below 1024 × 1024 items.
        if (width == 0 || height == 0 || width > kLargestIconSide || height > kLargestIconSide) break;
        const std::size_t count = std::size_t(width) * height;
        if (items.size() - at - 2 < count) break;
        const int longer = int(std::max(width, height));
        const int distance = std::abs(longer - side);
        const int bestDistance = best ? std::abs(std::max(best->width, best->height) - side) : 0;
        // With side 48, pictures of 32×32 and 64×64 are both 16 away, and the 64 wins in either
        // order.
        if (!best || distance < bestDistance ||
            (distance == bestDistance && longer > std::max(best->width, best->height))) {
            const auto first = items.begin() + std::ptrdiff_t(at + 2);
            best = IconPixels{int(width), int(height), std::vector<std::uint32_t>(first, first + std::ptrdiff_t(count))};
        }
        at += 2 + count;
    }
    return best;
}

std::optional<IconPixels> windowIcon(std::uint32_t windowId, int side) {
    try {
        return withXDeadline([windowId, side]() -> std::optional<IconPixels> {
            std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                                    &xcb_disconnect);
            if (xcb_connection_has_error(connection.get())) return std::nullopt;
            xcb_connection_t* c = connection.get();
            const char name[] = "_NET_WM_ICON";
            // The 1 asks for the atom only if it already exists; when it does not, no window can
            // carry the property.
            XcbReply<xcb_intern_atom_reply_t> atom(
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
            if (!atom || atom->atom == XCB_NONE) return std::nullopt;
            // Enough for every picture up to the largest side we accept, and then some.
            constexpr std::uint32_t kMaximumItems = 4u << 20;
            XcbReply<xcb_get_property_reply_t> reply(
                xcb_get_property_reply(
                    c, xcb_get_property(c, 0, windowId, atom->atom, XCB_ATOM_CARDINAL, 0, kMaximumItems), nullptr));
            if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL) return std::nullopt;
            // The length comes in bytes, while the span counts 32-bit items.
            const auto length = std::size_t(xcb_get_property_value_length(reply.get())) / 4;
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
            return nearestIcon(std::span<const std::uint32_t>(data, length), side);
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace brimlark::platform
