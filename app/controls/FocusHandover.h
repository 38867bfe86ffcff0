#pragma once
// Hiding or disabling the control that holds the keyboard focus makes Qt pass the focus on to the
// next control in the window's chain, wrapping round to the window's first one: in the review
// window that is its close button, where the next Space or Return closes the window. A view that
// hides or disables a control which may hold the focus hands the focus over first, to the view
// where the change shows.

class QWidget;

namespace brimlark {

// Whether the keyboard focus is on `view` or on one of its children.
bool holdsFocus(const QWidget* view);

// When `leaving` holds the focus, gives it to `heir` (which must be shown and enabled to take it);
// otherwise the focus stays where it is. Call it before hiding or disabling `leaving`.
void handFocusOver(const QWidget* leaving, QWidget* heir);

} // namespace brimlark
