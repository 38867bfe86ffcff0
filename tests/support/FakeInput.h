#pragma once
// Pointer moves, clicks and key presses made on the X server with XTest, as if
// a user made them; for tests that run inside scripts/test-env.sh.
//
//     FakeInput input;
//     input.moveTo(100, 200);
//     input.click(1);

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace brimlark::testing {

class FakeInput {
public:
    // Throws std::runtime_error without a display or XTest.
    FakeInput();
    ~FakeInput();
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    void moveTo(int x, int y);
    void button(unsigned number, bool press);
    void click(unsigned number) {
        button(number, true);
        button(number, false);
    }
    // A key by its X keycode.
    void key(unsigned keycode, bool press);
    // Presses the keys named by their X keysyms ("Control_L", "period") in order and releases them in
    // reverse, as a user types a combination.
    void tap(std::initializer_list<const char*> keysyms);

    // Another application as the keyboard sees it: a small window of this connection that takes the
    // focus (a terminal the user typed in), and an active grab of the whole keyboard (what a global
    // hot key holds while its keys are down).
    void focusOwnWindow();
    // No window has the keyboard focus (the desktop itself was clicked).
    void focusNothing();
    void grabKeyboard();
    void ungrabKeyboard();
    // True while another client holds the keyboard (this one cannot grab it).
    bool keyboardHeldElsewhere();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brimlark::testing
