#pragma once
// What framing reads from the machine at the time it draws: the main screen's
// size (for the canvas's shape) and the desktop picture (for the "desktop"
// background). Interfaces, so tests and tools can stand in for the machine.

#include "platform/foundation/Geometry.h"

#include <QImage>

#include <optional>
#include <string>

namespace brimlark {

class ScreenInfo {
public:
    virtual ~ScreenInfo() = default;
    // The main screen's size, else the first screen's; none without a screen.
    virtual std::optional<Size> mainScreenSize() const = 0;
};

class DesktopPicture {
public:
    virtual ~DesktopPicture() = default;
    // The current desktop picture, read anew on every call; none when the
    // desktop names none or it cannot be read.
    virtual std::optional<QImage> image() const = 0;
};

// The machine's own: the X server's primary output, and the picture the
// desktop names (platform/desktop).
const ScreenInfo& systemScreenInfo();
const DesktopPicture& systemDesktopPicture();

// An image from a regular file, read as plain bytes (no resource or URL
// prefixes, no FIFOs or devices that could block). None when unreadable.
std::optional<QImage> loadImageFile(const std::string& path);

} // namespace brimlark
