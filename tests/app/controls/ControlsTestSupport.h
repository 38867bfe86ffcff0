#pragma once
// Small helpers shared by the controls tests.

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace brimlark::test {

// Shows a top-level widget and makes it the active window, so focus and key events behave as on a
// desktop.
inline bool showActive(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

// Runs posted events, deferred deletions included.
inline void drainEvents() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

} // namespace brimlark::test
