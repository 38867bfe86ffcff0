/*
 * Compares Qt's current focus widget with the leaving view and its descendants, and moves the
 * focus only on a match.
 */
#include "FocusHandover.h"

#include <QApplication>
#include <QWidget>

namespace brimlark {

bool holdsFocus(const QWidget* view) {
    if (!view) return false;
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == view || view->isAncestorOf(focus));
}

void handFocusOver(const QWidget* leaving, QWidget* heir) {
    if (heir && holdsFocus(leaving)) heir->setFocus(Qt::OtherFocusReason);
}

} // namespace brimlark
