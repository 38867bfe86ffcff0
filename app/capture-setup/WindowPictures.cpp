/*
 * Turns the platform layer's pixel buffers into images that own their pixels, with a null image
 * for a missing icon or a failed grab.
 */
#include "WindowPictures.h"

#include "platform/capture/ScreenSnapshot.h"
#include "platform/display/WindowIcon.h"

#include <cstring>

namespace brimlark {

QImage windowIconImage(std::uint32_t windowID, int side) {
    const auto icon = platform::windowIcon(windowID, side);
    if (!icon) return {};
    QImage image(icon->width, icon->height, QImage::Format_ARGB32);
    // Goes row by row because QImage decides its own row stride.
    for (int y = 0; y < icon->height; ++y)
        std::memcpy(image.scanLine(y), icon->argb.data() + std::size_t(y) * std::size_t(icon->width),
                    std::size_t(icon->width) * 4);
    return image;
}

QImage windowSnapshotImage(std::uint32_t windowID) {
    platform::ScreenPicture picture;
    try {
        picture = platform::grabWindow(windowID);
    } catch (const std::exception&) {
        return {};  // gone, or not readable: the caller keeps its placeholder
    }
    if (picture.width <= 0 || picture.height <= 0) return {};
    QImage image(picture.pixels.data(), picture.width, picture.height, picture.width * 4, QImage::Format_RGB32);
    // The image above merely borrows the picture's buffer, which is freed on return, so a deep
    // copy is handed out.
    return image.copy();
}

} // namespace brimlark
