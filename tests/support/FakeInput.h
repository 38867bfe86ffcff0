#pragma once
// Pointer moves, clicks and key presses made on the X server with XTest, as if
// a user made them; for tests that run inside scripts/test-env.sh.
//
//     FakeInput input;
//     input.moveTo(100, 200);
//     input.click(1);

#include <cstdint>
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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brimlark::testing
