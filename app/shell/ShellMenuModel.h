#pragma once
// The tray menu as plain data: every item's title, action name, symbol, shortcut,
// tool tip, represented capture path and enabled state. The menu is rebuilt from
// this model each time it opens, so it always shows the current state; tests and
// the demo tool read the same model the tray turns into a QMenu.

#include "app/cloud/CloudAuthSession.h"
#include "app/core/AppSettings.h"
#include "app/core/CaptureModel.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brimlark {

struct MenuItem {
    enum class Kind { action, separator, header };
    Kind kind = Kind::action;
    std::string title;
    std::string action;          // empty: the item sends nothing
    std::string symbol;          // icon name of our symbol set or a service's mark ("logo.youtube"); empty: none
    std::string shortcutText;    // the shortcut in the shared key names ("Ctrl+Shift+7"); empty: none
    std::string toolTip;
    std::string represented;     // a capture path or a preset's raw value
    bool enabled = true;
    std::vector<MenuItem> children;

    static MenuItem separator() { return MenuItem{.kind = Kind::separator}; }
    static MenuItem header(std::string title) { return MenuItem{.kind = Kind::header, .title = std::move(title)}; }
    bool operator==(const MenuItem&) const = default;
};

// What a menu is built from.
struct MenuState {
    std::string shortcut, fullScreenShortcut, recordingShortcut, recordingStopShortcut;
    bool recordingActive = false;
    bool stopRequested = false;
    bool preparing = false;
    bool finalizing = false;
    std::vector<Capture> recentCaptures;  // newest first
    std::set<std::string> waitingForSignIn;  // the captures whose upload waits for the sign-in, by path
    std::optional<std::string> shortVersion, build;
    std::optional<CloudAuthSession> session;  // the current session; none: signed out
    // Actions the application can carry out today. An item whose action is not
    // here is shown disabled rather than doing nothing when clicked. A record preset
    // counts as available with its action alone or as "startRecordingWithPreset:<preset>".
    std::set<std::string> available;

    bool busy() const { return recordingActive || preparing || finalizing; }
    // The settings' shortcuts by hot-key name ("screenshot", "fullScreen", "recording",
    // "stopRecording"); one the application does not hold (another program has its keys) shows none.
    void takeShortcuts(const AppSettings& settings, const std::set<std::string>& held);
};

std::string appVersionString(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build);
std::string statusToolTip(const MenuState& state);

std::vector<MenuItem> buildCaptureMenu(const MenuState& state);
std::vector<MenuItem> buildRecordSubmenu(const MenuState& state);
MenuItem recentMenuItem(const MenuState& state);
// "Account" with "Sign In" signed out; signed in, who it is, with the cloud
// library and "Sign Out".
MenuItem accountMenuItem(const MenuState& state);
std::vector<MenuItem> buildStatusMenu(const MenuState& state);

// The first item (depth first) with this title; none when there is none.
const MenuItem* findMenuItem(const std::vector<MenuItem>& items, const std::string& title);

} // namespace brimlark
