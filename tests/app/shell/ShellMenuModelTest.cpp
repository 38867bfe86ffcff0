/*
 * Tests the tray and capture menus as plain data, with no window or tray needed. A test fills a
 * MenuState with the actions on offer, the capture state, the session and the recent captures, has
 * the menu built from it, and then compares titles, enabled flags and the values that items carry.
 * The builders get their input through that state, so a change to one field shows what in the menu
 * depends on it.
 */
#include "app/shell/ShellMenuModel.h"

#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// A state in which nothing is disabled for want of an action, with no session, no captures and no
// recording. "signOut" is not in the set, so tests that show a signed-in account add it
// themselves.
MenuState everythingAvailable() {
    MenuState state;
    state.available = {"startAreaScreenshot", "captureFullScreen", "beginRecordingFlow", "stopRecording",
                       "openHomeDashboard", "openCloudLibrary", "signInToCloud", "openScreenshotFolder",
                       "openRecordingFolder", "connectAITools", "showAbout", "checkForUpdates", "openSettings", "quit",
                       "startRecordingWithPreset", "openRecentCapture", "copyRecentShareLink", "uploadRecentCapture",
                       "copyRecentCapture", "revealRecentCapture"};
    return state;
}

// The path is built from the name, and the recent-capture actions are later checked for carrying
// exactly this path.
Capture capture(std::string name, CaptureKind kind = CaptureKind::screenshot, std::string upload = "idle",
                std::string share = "") {
    Capture made;
    made.kind = kind;
    made.path = "/captures/" + name;
    made.fileName = name;
    made.uploadStatus = std::move(upload);
    made.shareUrl = std::move(share);
    return made;
}

// Writes a separator as "-", so one comparison pins both the order and the grouping. It reads one
// level; submenus are compared by passing their children.
std::vector<std::string> titles(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.kind == MenuItem::Kind::separator ? "-" : item.title);
    return out;
}

} // namespace

TEST(ShellMenuModel, StatusMenuOrderAndVersion) {
    auto state = everythingAvailable();
    state.shortVersion = "1.4.2";
    state.build = "87";
    const std::vector<std::string> expected = {
        "Take screenshot", "Capture full screen", "Record", "Stop recording", "-", "Dashboard", "-",
        "Recent captures", "-", "Cloud library", "Account", "-", "Open screenshots folder", "Open recordings folder",
        "-", "Connect AI Tools…", "-", "About Brimlark", "Check for Updates…", "-", "Settings...", "Quit Brimlark", "-",
        "Version 1.4.2 (87)"};
    const auto menu = buildStatusMenu(state);
    EXPECT_EQ(titles(menu), expected);
    EXPECT_FALSE(menu.back().enabled);
    // A missing version and a missing build are replaced separately, one question mark for each.
    EXPECT_EQ(appVersionString(std::nullopt, std::nullopt), "? (?)");

    const auto* record = findMenuItem(menu, "Record");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(titles(record->children), (std::vector<std::string>{"Capture", "Area", "Window", "Display", "Social",
                                                                   "YouTube   16:9", "TikTok   9:16", "Instagram   1:1"}));
    // Index 3 is "Display", after the "Capture" line, "Area" and "Window". The represented value
    // tells apart items that may share an action, so the title alone is not enough to check.
    EXPECT_EQ(record->children[3].represented, "system");
}

// Only "Stop recording" and the tool tip follow the capture state.
TEST(ShellMenuModel, CaptureStates) {
    struct Case { const char* name; bool active, stopRequested, preparing, finalizing, stopEnabled, busy; };
    // Stopping is still busy but can't be stopped twice: active with stopRequested turns the item
    // off while the tool tip keeps saying that it is recording. Preparing can be stopped although
    // nothing is recorded yet.
    const Case cases[] = {
        {"idle", false, false, false, false, false, false},
        {"preparing", false, false, true, false, true, true},
        {"recording", true, false, false, false, true, true},
        {"stopping", true, true, false, false, false, true},
        {"finalising", false, false, false, true, false, true},
    };
    const auto idleMenu = buildStatusMenu(everythingAvailable());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = everythingAvailable();
        state.recordingActive = c.active;
        state.stopRequested = c.stopRequested;
        state.preparing = c.preparing;
        state.finalizing = c.finalizing;
        const auto menu = buildStatusMenu(state);
        EXPECT_EQ(findMenuItem(menu, "Stop recording")->enabled, c.stopEnabled);
        EXPECT_EQ(statusToolTip(state), c.busy ? "Brimlark is recording" : "Brimlark");
        // Compares position by position with the idle menu, so a state that changed, moved or
        // disabled another item would fail.
        for (std::size_t i = 0; i < menu.size(); ++i) {
            if (menu[i].title != "Stop recording") {
                EXPECT_EQ(menu[i], idleMenu[i]) << menu[i].title;
            }
        }
    }
}

// An action the application cannot carry out yet is shown, disabled.
TEST(ShellMenuModel, UnavailableActionsAreDisabled) {
    MenuState state;
    state.available = {"quit", "captureFullScreen"};
    // With a recording active the capture state would allow "Stop recording", so its being
    // disabled below comes from the missing action alone.
    state.recordingActive = true;
    const auto menu = buildStatusMenu(state);
    EXPECT_TRUE(findMenuItem(menu, "Quit Brimlark")->enabled);
    EXPECT_TRUE(findMenuItem(menu, "Capture full screen")->enabled);
    EXPECT_FALSE(findMenuItem(menu, "Take screenshot")->enabled);
    EXPECT_FALSE(findMenuItem(menu, "Stop recording")->enabled);
    // "Area" sits in the "Record" submenu, so the lookup also searches children.
    EXPECT_FALSE(findMenuItem(menu, "Area")->enabled);
}

TEST(ShellMenuModel, Shortcuts) {
    struct Case { std::string text, shortcutText, toolTip; };
    // A key that can't be used as a shortcut leaves shortcutText empty but stays readable in the
    // tool tip: "CommandOrControl+Banana" gives "" and "Ctrl+Banana". A lone "K" has no modifier
    // and is treated the same way. Names are read in any letter case, and modifiers keep the order
    // they were written in.
    const Case cases[] = {
        {"CommandOrControl+Shift+7", "Ctrl+Shift+7", "Ctrl+Shift+7"},
        {"alt+shift+f5", "Alt+Shift+F5", "Alt+Shift+F5"},
        {"Shift+Command+Left", "Shift+Super+←", "Shift+Super+←"},
        {"Hyper+K", "", "Hyper+K"},
        {"CommandOrControl+Banana", "", "Ctrl+Banana"},
        {"K", "", "K"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto state = everythingAvailable();
        state.shortcut = c.text;
        const auto* item = findMenuItem(buildStatusMenu(state), "Take screenshot");
        EXPECT_EQ(item->shortcutText, c.shortcutText);
        EXPECT_EQ(item->toolTip, c.toolTip);
    }
}

TEST(ShellMenuModel, RecentCaptures) {
    auto state = everythingAvailable();
    EXPECT_EQ(titles(recentMenuItem(state).children), std::vector<std::string>{"No recent captures yet"});
    EXPECT_FALSE(recentMenuItem(state).children[0].enabled);

    // Twelve captures go in and the first ten come out in the given order, so c10 and c11 are left
    // out.
    for (int i = 0; i < 12; ++i) state.recentCaptures.push_back(capture("c" + std::to_string(i) + ".png"));
    const auto twelve = recentMenuItem(state).children;
    ASSERT_EQ(twelve.size(), 10u);
    EXPECT_EQ(twelve.front().title, "c0.png");
    EXPECT_EQ(twelve.back().title, "c9.png");

    struct Case { Capture capture; std::vector<std::string> actions; bool signedIn = true; };
    // A share link outranks the upload status: a.png is still uploading but offers its link.
    // Without a link the status picks the second line, and "uploaded" alone offers the upload
    // again. "Copy image" appears for screenshots and not for recordings.
    const Case cases[] = {
        {capture("a.png", CaptureKind::screenshot, "uploading", "https://x/s"),
         {"Open", "Copy Share Link", "Copy image", "Show in folder"}},
        {capture("b.png", CaptureKind::screenshot, "uploading"), {"Open", "Uploading...", "Copy image", "Show in folder"}},
        // Signed out, the upload only waits for its sign-in.
        {capture("w.png", CaptureKind::screenshot, "uploading"),
         {"Open", "Waiting for sign-in…", "Copy image", "Show in folder"}, false},
        {capture("c.mp4", CaptureKind::recording, "failed"), {"Open", "Retry Upload", "Show in folder"}},
        {capture("d.mp4", CaptureKind::recording, "uploaded"), {"Open", "Upload to cloud", "Show in folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capture.fileName);
        state.recentCaptures = {c.capture};
        state.session = c.signedIn ? std::optional(CloudAuthSession{.token = "t"}) : std::nullopt;
        const auto entry = recentMenuItem(state).children.at(0);
        EXPECT_EQ(titles(entry.children), c.actions);
        // The progress lines are checked too: "Uploading..." is an enabled item with the capture's
        // path, not a mere label.
        for (const auto& action : entry.children) {
            EXPECT_EQ(action.represented, c.capture.path);
            EXPECT_TRUE(action.enabled);
        }
    }
}

TEST(ShellMenuModel, AccountItemFollowsTheSession) {
    const auto session = [](std::string email, CloudAuthProvider provider) {
        return CloudAuthSession{.token = "t", .email = std::move(email), .provider = provider};
    };
    const struct {
        const char* name;
        std::optional<CloudAuthSession> session;
        std::string title, symbol;
        std::vector<std::string> children;  // "(off)" marks a disabled line
    } cases[] = {
        {"signed out", std::nullopt, "Account", "person.crop.circle.badge.plus", {"Sign In"}},
        {"no e-mail", session("", CloudAuthProvider::github), "Signed in: GitHub", "person.crop.circle.fill",
         {"Signed in with GitHub (off)", "-", "Open Cloud Library", "Sign Out"}},
        {"e-mail", session("you@brimlark.test", CloudAuthProvider::google), "Signed in: you@brimlark.test",
         "person.crop.circle.fill",
         {"Signed in with Google (off)", "you@brimlark.test (off)", "-", "Open Cloud Library", "Sign Out"}},
        {"apple", session("", CloudAuthProvider::apple), "Signed in: Apple", "person.crop.circle.fill",
         {"Signed in with Apple (off)", "-", "Open Cloud Library", "Sign Out"}},
        {"email provider", session("", CloudAuthProvider::email), "Signed in: Email", "person.crop.circle.fill",
         {"Signed in with Email (off)", "-", "Open Cloud Library", "Sign Out"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = everythingAvailable();
        // Without this "Sign Out" would be disabled and come out as "Sign Out (off)".
        state.available.insert("signOut");
        state.session = c.session;
        const auto account = accountMenuItem(state);
        EXPECT_EQ(account.title, c.title);
        EXPECT_EQ(account.symbol, c.symbol);
        // The item itself does nothing when chosen; the actions are in its submenu.
        EXPECT_TRUE(account.action.empty());
        std::vector<std::string> children;
        for (const auto& child : account.children) {
            EXPECT_TRUE(child.shortcutText.empty());
            children.push_back(child.kind == MenuItem::Kind::separator ? "-"
                                                                        : child.title + (child.enabled ? "" : " (off)"));
        }
        EXPECT_EQ(children, c.children);
        // The capture menu carries the same item in the same place.
        EXPECT_EQ(buildCaptureMenu(state).at(10), account);
    }
    const auto signedIn = accountMenuItem([&] {
        auto state = everythingAvailable();
        state.available.insert("signOut");
        state.session = session("", CloudAuthProvider::github);
        return state;
    }());
    // This session has no e-mail line, so the separator is at index 1 and the two actions follow
    // at 2 and 3.
    EXPECT_EQ(signedIn.children[2].action, "openCloudLibrary");
    EXPECT_EQ(signedIn.children[3].action, "signOut");
}
