#pragma once
// Waiting for the player in tests: the event loop runs until a condition holds, with a patient
// deadline that only catches a hang (never a timing goal).

#include "app/composition/CompositionPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace brimlark::testing {

template <class Done>
bool settleUntil(Done done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The item opened without an error.
inline bool opened(CompositionPlayer& player) {
    return settleUntil([&] { return player.isReady(); }) && player.errorText().isEmpty();
}

} // namespace brimlark::testing
