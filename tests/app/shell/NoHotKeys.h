#pragma once
// The application built without global hot keys: tests that drive it through its menu or
// callbacks must not grab keys on the test display. KeptHotKeys holds the actions to press instead.

#include "app/shell/ShellServices.h"

#include <map>

namespace brimlark::testing {

class NoHotKeys final : public HotKeyRegistrar {
public:
    void unregisterAll() override {}
    bool registerHotKey(const std::string&, const std::string&, std::function<void()>) override { return true; }
};

// Keeps the actions instead of grabbing keys, so a test can press them.
class KeptHotKeys final : public HotKeyRegistrar {
public:
    std::map<std::string, std::function<void()>> actions;
    void unregisterAll() override { actions.clear(); }
    bool registerHotKey(const std::string& name, const std::string&, std::function<void()> action) override {
        actions[name] = std::move(action);
        return true;
    }
};

} // namespace brimlark::testing
