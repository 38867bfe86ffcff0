/*
 * Builds snapshots of displays, windows and applications for tests without asking a real system. A
 * test sets the WindowSpec fields it cares about, window() turns them into the platform's record,
 * and content() joins such windows with displays and derives the applications from their owners.
 * Bundle identifiers are made from the application name, so a test can predict them.
 */
#pragma once
// Small builders for shareable content in tests.

#include "platform/display/ShareableContent.h"

#include <string>

namespace brimlark::test {

inline platform::DisplayInfo display(std::uint32_t id, double x, double y, double width, double height) {
    return {id, "output-" + std::to_string(id), static_cast<int>(width), static_cast<int>(height),
            Rect{x, y, width, height}};
}

inline platform::RunningApplication application(std::int32_t pid, std::string name) {
    return {pid, name, "bundle." + name};
}

struct WindowSpec {
    std::uint32_t id = 1;
    std::string title;
    Rect frame{0, 0, 100, 100};
    std::int32_t pid = 100;
    std::string appName = "App";
    int layer = 0;
    bool onScreen = true;
    bool active = false;
    bool owned = true;
};

inline platform::WindowInfo window(const WindowSpec& spec) {
    platform::WindowInfo w;
    w.id = spec.id;
    w.title = spec.title;
    w.frame = spec.frame;
    w.layer = spec.layer;
    w.onScreen = spec.onScreen;
    w.active = spec.active;
    // With owned false the window has no application, and pid and appName are ignored.
    if (spec.owned) w.owningApplication = application(spec.pid, spec.appName);
    return w;
}

// The content with the applications of its windows, in order of first appearance.
inline platform::ShareableContent content(std::vector<platform::DisplayInfo> displays,
                                          std::vector<platform::WindowInfo> windows) {
    platform::ShareableContent c{std::move(displays), std::move(windows), {}};
    // Reads c.windows, as the parameter has been moved from.
    for (const auto& w : c.windows) {
        if (!w.owningApplication) continue;
        bool known = false;
        // The process id alone decides: a later window with the same pid but another name adds
        // nothing.
        for (const auto& a : c.applications) known = known || a.processId == w.owningApplication->processId;
        if (!known) c.applications.push_back(*w.owningApplication);
    }
    return c;
}

} // namespace brimlark::test
