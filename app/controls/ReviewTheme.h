#pragma once
// The review window's own dark colours, shared with the views of other windows that sit inside it
// or match it (trim editor, sharing sheets). The window is always dark, so none of these follow the
// desktop's appearance.

#include <QColor>

namespace brimlark::ReviewTheme {

// Window, root view and left pane.
QColor windowBackground();
// Right pane, a shade darker than the window.
QColor sidebarBackground();
// Text boxes on the dark background: white at 8 %.
QColor fieldFill();
// Selected tab, "+ Add tag": the application's accent as drawn on dark.
QColor accent();
// Destructive styles (delete rows, remove buttons).
QColor destructive();

} // namespace brimlark::ReviewTheme
