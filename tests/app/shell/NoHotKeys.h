#pragma once
// The application built without global hot keys: tests that drive it through its menu or
// callbacks must not grab keys on the test display.

#include "app/shell/ShellServices.h"

namespace brimlark::testing {

class NoHotKeys final : public HotKeyRegistrar {
public:
    void unregisterAll() override {}
    bool registerHotKey(const std::string&, const std::string&, std::function<void()>) override { return true; }
};

} // namespace brimlark::testing
