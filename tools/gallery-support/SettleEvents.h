#pragma once
// Runs the event loop for a while, so that posted layout, staging events and animations reach
// their end before a demo takes its picture.

#include <QApplication>
#include <QElapsedTimer>

namespace brimlark {

inline void settleEvents(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace brimlark
