#pragma once
// Rounded floating windows (the popover menu, later the HUD and cards) are drawn on a translucent
// background. Blending their corners needs a compositing manager; on an X server without one the
// corners would come out black, so such a window is shaped instead: an X shape mask cut from its
// rounded outline (edges then are not antialiased).

#include <QRegion>

#include <functional>

class QPainter;
class QWidget;

namespace brimlark {

// Whether translucent windows are blended: on X11, whether a compositing manager owns
// _NET_WM_CM_S0; other platforms (offscreen, Wayland) always blend.
bool compositorRunning();

// Gives a translucent top-level window of fixed size its rounded outline when nothing blends it.
void shapeRoundedWindow(QWidget* window, double radius);

// The pixels that `paint` covers fully opaque when it draws into `bounds` (one pixel a point), as a
// region in the same coordinates: the shape of a drawn mark (a ring, a stroke, a text) in a window
// nothing blends. A half-covered pixel (an antialiased edge, a translucent fill) is left out, since
// unblended it would show darkened against black.
QRegion opaqueRegion(const QRect& bounds, const std::function<void(QPainter&)>& paint);

} // namespace brimlark
