#pragma once
// One still picture of a screen area, taken through a short-lived ScreenCapture: the first frame
// it delivers, without the pointer. Blocks until the picture arrives or capturing fails, so call it
// off the main thread.

#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <vector>

namespace brimlark::platform {

struct ScreenPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows of width × 4 bytes, B G R X
};

// `area` in root pixels. With windows to leave out, the area is composed from the top-level
// windows without them; an area partly off the screen gives the part on it. Throws brimlark::Error
// (domain "Brimlark.Capture") when no picture can be taken, or none arrives within 5 s.
ScreenPicture grabScreenArea(const Rect& area, std::vector<std::uint32_t> excludedWindowIds = {});

// One window alone from its own Composite picture, whatever covers it, at its full size. Throws
// the same way, also when the window is gone.
ScreenPicture grabWindow(std::uint32_t windowId);

} // namespace brimlark::platform
