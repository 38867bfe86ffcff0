/*
 * Blends the pointer's image into a captured picture in place, pixel by pixel, skipping whatever
 * falls outside the picture.
 */
#include "SharedMemoryPictures.h"

#include <algorithm>

namespace brimlark::platform {

// Source-over of XFixes' premultiplied ARGB cursor onto a BGRX picture.
void drawCursor(std::uint8_t* pixels, int width, int height, int stride, const xcb_xfixes_get_cursor_image_reply_t* cursor,
                int originX, int originY) {
    const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor);
    // The hotspot, not the image's corner, sits at the pointer's position. With x 100, xhot 4 and
    // originX 90 the image starts at column 6; a negative result is clipped below.
    const int left = cursor->x - cursor->xhot - originX;
    const int top = cursor->y - cursor->yhot - originY;
    for (int cy = 0; cy < cursor->height; ++cy) {
        const int y = top + cy;
        if (y < 0 || y >= height) continue;
        std::uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
        for (int cx = 0; cx < cursor->width; ++cx) {
            const int x = left + cx;
            if (x < 0 || x >= width) continue;
            const std::uint32_t argb = image[cy * cursor->width + cx];
            const std::uint32_t a = argb >> 24;
            if (a == 0) continue;
            std::uint8_t* px = row + x * 4;
            const std::uint32_t inverse = 255 - a;
            // The cursor's colour already carries its alpha, so only the picture is scaled: alpha
            // 128, blue 100 over 200 gives 100 + 200 * 127 / 255 = 199.
            px[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (argb & 0xff) + px[0] * inverse / 255));
            px[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((argb >> 8) & 0xff) + px[1] * inverse / 255));
            px[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((argb >> 16) & 0xff) + px[2] * inverse / 255));
        }
    }
}


} // namespace brimlark::platform
