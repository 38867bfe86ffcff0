/*
 * Asks the platform for the primary screen's size and the desktop picture's path on each call,
 * keeping no state between calls. The path goes to loadImageFile, which reads the bytes and then
 * decodes them from memory. A failed lookup, read or decode comes back as an empty optional.
 */
#include "FrameEnvironment.h"

#include "platform/desktop/DesktopPicture.h"
#include "platform/display/PrimaryScreen.h"

#include "platform/foundation/AtomicFile.h"

#include <cstddef>

namespace brimlark {

namespace {

class SystemScreenInfo final : public ScreenInfo {
public:
    std::optional<Size> mainScreenSize() const override {
        const auto pixels = platform::primaryScreenPixels();
        if (!pixels) return std::nullopt;
        return Size{static_cast<double>(pixels->width), static_cast<double>(pixels->height)};
    }
};

class SystemDesktopPicture final : public DesktopPicture {
public:
    std::optional<QImage> image() const override {
        const auto path = platform::desktopPicturePath();
        if (!path) return std::nullopt;
        return loadImageFile(*path);
    }
};

// Pictures are a few megabytes; anything past this is not a picture we draw.
constexpr std::size_t kMaxImageFileBytes = std::size_t{256} << 20;

} // namespace

const ScreenInfo& systemScreenInfo() {
    // Built on the first call and kept until the program exits, so callers may hold the reference.
    static const SystemScreenInfo info;
    return info;
}

const DesktopPicture& systemDesktopPicture() {
    static const SystemDesktopPicture picture;
    return picture;
}

std::optional<QImage> loadImageFile(const std::string& path) {
    std::string bytes;
    try {
        bytes = readFile(path, kMaxImageFileBytes);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (bytes.empty()) return std::nullopt;
    // The int cast fits because the read limit, 268435456 bytes, is below the int maximum.
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    if (image.isNull()) return std::nullopt;
    return image;
}

} // namespace brimlark
