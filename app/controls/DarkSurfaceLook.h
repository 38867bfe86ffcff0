#pragma once
// One dark look for every dark surface: the floating HUDs and menus, the selection overlay with its
// controls island, aspect sheet and button row, the controls gallery. A stock widget placed inside
// one (a combo box and its list, a push button, a slider, a line edit) takes the surface's dark
// palette and is drawn by Fusion, which paints from the palette alone, so no light look of the
// desktop's style shows inside a dark surface. Widgets added to the surface later get the same
// look when they are first polished (shown) or moved into it.

class QColor;
class QWidget;

namespace brimlark {

// Gives `surface` and every widget in it, now and later, the dark look. Main thread.
void applyDarkSurfaceLook(QWidget* surface);

// The same for a whole window or sheet, whose background is `background`.
void applyDarkWindowLook(QWidget* window, const QColor& background);

} // namespace brimlark
