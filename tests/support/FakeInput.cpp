/*
 * Drives an X server through one connection, so that other clients see pointer, button and key
 * input as if it came from real devices. The constructor opens that connection and throws unless
 * the server offers XTest; the other methods all work through it. Input methods queue a fake event
 * and then sync, while the focus and grab methods change who receives the keys.
 */
#include "FakeInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace brimlark::testing {

struct FakeInput::Impl {
    Display* display = nullptr;
    // None until focusOwnWindow first needs it, then reused for later calls.
    Window focusWindow = None;
};

FakeInput::FakeInput() : impl_(std::make_unique<Impl>()) {
    impl_->display = XOpenDisplay(nullptr);
    if (!impl_->display) throw std::runtime_error("FakeInput: no X display");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(impl_->display, &event, &error, &major, &minor)) {
        // The destructor does not run when a constructor throws, so the connection has to be
        // closed here.
        XCloseDisplay(impl_->display);
        throw std::runtime_error("FakeInput: the X server has no XTest");
    }
}

FakeInput::~FakeInput() { XCloseDisplay(impl_->display); }  // its window and grab end with it

// Each event is synced so that it has reached the server when the call returns.
void FakeInput::moveTo(int x, int y) {
    // Screen -1 means the one the pointer is on. The last argument is a delay in milliseconds, and
    // CurrentTime is 0: no wait.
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

void FakeInput::tap(std::initializer_list<const char*> keysyms) {
    std::vector<unsigned> codes;
    // Every name is resolved before the first press, so an unknown one throws with no key left
    // down. {"Control_L", "c"} gives Control down, c down, c up, Control up.
    for (const char* name : keysyms) {
        const KeySym sym = XStringToKeysym(name);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(impl_->display, sym);
        if (code == 0) throw std::runtime_error(std::string("FakeInput: no key for ") + name);
        codes.push_back(code);
    }
    for (const unsigned code : codes) key(code, true);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) key(*code, false);
}

void FakeInput::focusOwnWindow() {
    Display* display = impl_->display;
    if (impl_->focusWindow == None) {
        XSetWindowAttributes attributes{};
        // Keeps a window manager from intercepting the map, so the window is viewable when it is
        // given the focus; X answers BadMatch for one that is not.
        attributes.override_redirect = True;
        impl_->focusWindow = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 8, 8, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapRaised(display, impl_->focusWindow);
        XSync(display, False);
    }
    XSetInputFocus(display, impl_->focusWindow, RevertToParent, CurrentTime);
    XSync(display, False);
}

void FakeInput::focusNothing() {
    XSetInputFocus(impl_->display, None, RevertToNone, CurrentTime);
    XSync(impl_->display, False);
}

void FakeInput::grabKeyboard() {
    if (XGrabKeyboard(impl_->display, DefaultRootWindow(impl_->display), False, GrabModeAsync, GrabModeAsync,
                      CurrentTime) != GrabSuccess)
        throw std::runtime_error("FakeInput: the keyboard is grabbed by someone else");
    XSync(impl_->display, False);
}

bool FakeInput::keyboardHeldElsewhere() {
    const int status = XGrabKeyboard(impl_->display, DefaultRootWindow(impl_->display), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    // A client may grab again what it already holds, so this also ends a grab made earlier by
    // grabKeyboard.
    if (status == GrabSuccess) ungrabKeyboard();
    return status == AlreadyGrabbed;
}

void FakeInput::ungrabKeyboard() {
    XUngrabKeyboard(impl_->display, CurrentTime);
    XSync(impl_->display, False);
}

} // namespace brimlark::testing
