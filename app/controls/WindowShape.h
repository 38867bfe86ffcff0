#pragma once
// Rounded floating windows (the popover menu, later the HUD and cards) are drawn on a translucent
// background. Blending their corners needs a compositing manager; on an X server without one the
// corners would come out black, so such a window is shaped instead: an X shape mask cut from its
// rounded outline (edges then are not antialiased).

class QWidget;

namespace brimlark {

// Whether translucent windows are blended: on X11, whether a compositing manager owns
// _NET_WM_CM_S0; other platforms (offscreen, Wayland) always blend.
bool compositorRunning();

// Gives a translucent top-level window of fixed size its rounded outline when nothing blends it.
void shapeRoundedWindow(QWidget* window, double radius);

} // namespace brimlark
