#pragma once
// The screens the overlay covers, in the design's y-up space: origin at the bottom-left corner of
// the primary screen, y growing upwards. This file is the one conversion from Qt's top-left,
// y-down screen coordinates, and the one place that asks which display a screen is.

#include "platform/foundation/Geometry.h"

#include <QRect>

#include <cstdint>
#include <optional>

class QScreen;

namespace brimlark {

// Qt's rectangle (y down, global) in the y-up space whose primary screen ends at `primaryBottom`.
Rect fromQtScreen(const QRect& rect, int primaryBottom);
// The running application's primary bottom edge (Qt coordinates); 0 without a screen. Like every
// screen rectangle here, as far as the screen reaches now (ScreenChanges).
int primaryScreenBottom();
// A screen's frame in the y-up space.
Rect screenFrame(const QScreen* screen);

// The display id of the screen: the RandR output id of the output it shows. None when the X
// server names no output like the screen (offscreen, a plain X screen without RandR outputs).
std::optional<std::uint32_t> displayID(const QScreen* screen);
// The top-left corner of a display in the y-down space of the primary display.
std::optional<Point> displayOrigin(std::uint32_t displayID);

// The first screen (in Qt's list) whose frame holds the pointer, or none.
QScreen* screenContainingMouse();

} // namespace brimlark
