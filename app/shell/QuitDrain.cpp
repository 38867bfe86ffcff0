#include "app/shell/QuitDrain.h"

#include "app/core/MainThread.h"

#include <cassert>

namespace brimlark {

QuitDrain::QuitDrain(StopAtQuit& work, Timing timing, QObject* parent)
    : QObject(parent), work_(work), timing_(timing) {
    grace_.setSingleShot(true);
    windDown_.setSingleShot(true);
    connect(&grace_, &QTimer::timeout, this, [this] { graceOver(); });
    connect(&windDown_, &QTimer::timeout, this, [this] { finish(); });
}

QuitDrain::~QuitDrain() {
    if (draining_) work_.setOnLeave({});
}

void QuitDrain::begin(std::function<void()> done) {
    assert(isMainThread());
    if (draining_) return;
    draining_ = true;
    done_ = std::move(done);
    // Work that ends reports from its own thread; the count is read again on the main thread.
    work_.setOnLeave([guard = Guard(this), this] { postToMain(guard, [this] { check(); }); });
    work_.stop(StopAtQuit::Kind::atOnce);
    grace_.start(timing_.grace);
    check();
}

void QuitDrain::check() {
    if (!done_) return;
    if (work_.running(StopAtQuit::Kind::atOnce) == 0 && work_.running(StopAtQuit::Kind::afterGrace) == 0) finish();
}

void QuitDrain::graceOver() {
    work_.stop(StopAtQuit::Kind::afterGrace);
    // Work started during the grace (none should be) is stopped with the rest.
    work_.stop(StopAtQuit::Kind::atOnce);
    windDown_.start(timing_.windDown);
}

void QuitDrain::finish() {
    grace_.stop();
    windDown_.stop();
    work_.setOnLeave({});
    if (done_) std::exchange(done_, nullptr)();
}

} // namespace brimlark
