#pragma once
// Where floating surfaces go. Their placements are worked out in a bottom-left, y-up space (origin
// at the bottom-left corner of the primary screen, y growing upwards), so "96 above the bottom of
// the visible frame" reads as it is meant; this file is the one conversion to and from Qt's
// top-left, y-down screen coordinates.

#include "platform/foundation/Geometry.h"

#include <QRect>

#include <optional>
#include <vector>

class QScreen;

namespace brimlark {

class SurfaceSpace {
public:
    // `primaryBottom`: the y (Qt coordinates) of the primary screen's bottom edge.
    explicit SurfaceSpace(int primaryBottom) : m_primaryBottom(primaryBottom) {}
    // The space of the running application (the offscreen and fallback cases included).
    static SurfaceSpace current();

    Rect fromScreen(const QRect& rect) const;
    QRect toScreen(const Rect& rect) const;  // rounded to whole pixels

private:
    int m_primaryBottom;
};

// The frame a surface is placed in: the first of the preferred, the main and the first screen's
// frame that exists, else 0, 0, 800 x 600.
Rect chooseSurfaceFrame(std::optional<Rect> preferred, std::optional<Rect> main, std::optional<Rect> first);

// A screen's frame in the design space: the whole screen, or the visible area (without panels), as
// far as the screen reaches now (ScreenChanges).
enum class ScreenArea { full, visible };
std::optional<Rect> designFrame(const QScreen* screen, ScreenArea area);
// The screen under the mouse pointer, if any.
QScreen* screenUnderPointer();
// The frame of `preferred` (may be null), falling back to the primary screen, the first screen and
// the fixed rectangle.
Rect surfaceFrame(const QScreen* preferred, ScreenArea area);

// The visible frames of all screens, as far as each reaches now.
std::vector<Rect> visibleScreenFrames();

// Where a window of `frame` goes after the screens changed under it (all in the y-up space): where
// it is while it lies wholly on one of `screens`; otherwise moved the least that puts it on the
// screen it overlaps most (the nearest when it overlaps none), with its left edge on that screen
// when it is wider and its top edge when it is taller. Unchanged without screens.
Rect keptOnScreens(const Rect& frame, const std::vector<Rect>& screens);

// A window of `size` centred horizontally in `frame`, its bottom `bottomInset` above the frame's
// bottom edge.
Rect bottomCentred(const Rect& frame, Size size, double bottomInset);
// A window of `size` centred in `frame`.
Rect centred(const Rect& frame, Size size);

} // namespace brimlark
