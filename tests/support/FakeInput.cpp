#include "FakeInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace brimlark::testing {

struct FakeInput::Impl {
    Display* display = nullptr;
};

FakeInput::FakeInput() : impl_(std::make_unique<Impl>()) {
    impl_->display = XOpenDisplay(nullptr);
    if (!impl_->display) throw std::runtime_error("FakeInput: no X display");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(impl_->display, &event, &error, &major, &minor)) {
        XCloseDisplay(impl_->display);
        throw std::runtime_error("FakeInput: the X server has no XTest");
    }
}

FakeInput::~FakeInput() { XCloseDisplay(impl_->display); }

// Each event is synced so that it has reached the server when the call returns.
void FakeInput::moveTo(int x, int y) {
    XTestFakeMotionEvent(impl_->display, -1, x, y, CurrentTime);
    XSync(impl_->display, False);
}

void FakeInput::button(unsigned number, bool press) {
    XTestFakeButtonEvent(impl_->display, number, press ? True : False, CurrentTime);
    XSync(impl_->display, False);
}

void FakeInput::key(unsigned keycode, bool press) {
    XTestFakeKeyEvent(impl_->display, keycode, press ? True : False, CurrentTime);
    XSync(impl_->display, False);
}

} // namespace brimlark::testing
