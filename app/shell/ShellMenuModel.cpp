/*
 * Turns a snapshot of the application's state into the nested items of the tray menu. Small
 * helpers make one item and then add its symbol or shortcut; the status menu extends the capture
 * menu, which embeds the record, recent and account submenus. An action item is enabled when its
 * action name is in `available`, so the strings here have to match the names put into that set.
 * Nothing is kept between calls, so a changed state shows only once the menu is built again.
 * `takeShortcuts` fills the shortcut fields that the capture menu reads.
 */
#include "app/shell/ShellMenuModel.h"
#include "app/shell/PostCaptureUploadRules.h"

#include "app/capture/HotKeyManager.h"
#include "platform/input/GlobalInput.h"
#include "platform/input/KeyNames.h"

#include <algorithm>

namespace brimlark {

namespace {

// The search resumes behind the inserted text, so a `to` that contains `from` still ends: "a" to
// "aa" in "aba" gives "aabaa". `from` must not be empty, since an empty text is found at every
// position and the loop would not finish.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// `enabled` can only narrow the result: an action missing from `available` stays disabled whatever
// the caller passes. The lookup reads `made.action` because `action` has already been moved from.
MenuItem item(std::string title, std::string action, const MenuState& state, bool enabled = true) {
    MenuItem made{.title = std::move(title), .action = std::move(action)};
    made.enabled = enabled && state.available.count(made.action) > 0;
    return made;
}

// An empty shortcut, which is also what `takeShortcuts` leaves for a key that is not held, returns
// the item without label or tool tip.
MenuItem withShortcut(MenuItem made, const std::string& shortcut) {
    if (shortcut.empty()) return made;
    if (const auto parsed = parseAccelerator(shortcut)) {
        made.shortcutText = parsed->displayLabel;
        made.toolTip = parsed->displayLabel;
    } else {
        // Not a shortcut the hot keys take: shown as written, our own modifier word in its key's name.
        const std::string control = platform::modifierNames(platform::KeyModifier::control).front();
        // Only the tool tip is filled here. `shortcutText` stays empty, so a text that could not
        // be parsed is never offered as the item's shortcut.
        made.toolTip = replaceAll(shortcut, "CommandOrControl", control);
    }
    return made;
}

MenuItem withSymbol(MenuItem made, std::string symbol) {
    made.symbol = std::move(symbol);
    return made;
}

void append(std::vector<MenuItem>& to, std::vector<MenuItem> items) {
    to.insert(to.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

} // namespace

// Overwrites all four fields on every call, so a key lost since the last call is cleared as well.
// With only "screenshot" in `held`, `shortcut` gets the settings' text and the other three become
// empty. The names must be those of the hot-key table.
void MenuState::takeShortcuts(const AppSettings& settings, const std::set<std::string>& held) {
    const auto ifHeld = [&](const char* name, const std::string& accelerator) {
        return held.count(name) ? accelerator : std::string();
    };
    shortcut = ifHeld("screenshot", settings.shortcut);
    fullScreenShortcut = ifHeld("fullScreen", settings.fullScreenShortcut);
    recordingShortcut = ifHeld("recording", settings.recordingShortcut);
    recordingStopShortcut = ifHeld("stopRecording", settings.recordingStopShortcut);
}

// A missing part becomes "?" by itself: "1.4.0" without a build gives "1.4.0 (?)".
std::string appVersionString(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build) {
    return shortVersion.value_or("?") + " (" + build.value_or("?") + ")";
}

std::string statusToolTip(const MenuState& state) { return state.busy() ? "Brimlark is recording" : "Brimlark"; }

// The six presets share one action and differ in `represented`, which carries the preset's raw
// value to whoever handles the click.
std::vector<MenuItem> buildRecordSubmenu(const MenuState& state) {
    struct Preset { const char* raw; const char* title; const char* symbol; };
    const auto presetItem = [&](const Preset& preset) {
        auto made = withSymbol(item(preset.title, "startRecordingWithPreset", state), preset.symbol);
        made.represented = preset.raw;
        // A build that carries out only some presets names them one by one ("startRecordingWithPreset:area").
        made.enabled = state.available.count(made.action) > 0 ||
                       state.available.count(made.action + ":" + preset.raw) > 0;
        return made;
    };
    std::vector<MenuItem> items{MenuItem::header("Capture")};
    for (const Preset& preset : {Preset{"area", "Area", "viewfinder"}, Preset{"window", "Window", "macwindow"},
                                 Preset{"system", "Display", "display"}}) {
        items.push_back(presetItem(preset));
    }
    items.push_back(MenuItem::header("Social"));
    // The services' own marks, as the export and share sheets show them.
    for (const Preset& preset : {Preset{"youtube", "YouTube   16:9", "logo.youtube"},
                                 Preset{"tiktok", "TikTok   9:16", "logo.tiktok"},
                                 Preset{"instagram", "Instagram   1:1", "logo.instagram"}}) {
        items.push_back(presetItem(preset));
    }
    return items;
}

// Lists at most the first ten captures, which are the newest because the state keeps them newest
// first; twelve captures give ten submenus.
MenuItem recentMenuItem(const MenuState& state) {
    MenuItem recent{.title = "Recent captures", .symbol = "clock.arrow.circlepath"};
    if (state.recentCaptures.empty()) {
        // A disabled row without an action, so that the submenu is not empty.
        recent.children.push_back(MenuItem{.title = "No recent captures yet", .enabled = false});
        return recent;
    }
    const auto count = std::min<std::size_t>(state.recentCaptures.size(), 10);
    for (std::size_t i = 0; i < count; ++i) {
        const Capture& capture = state.recentCaptures[i];
        std::vector<MenuItem> actions{item("Open", "openRecentCapture", state)};
        const bool waiting = state.waitingForSignIn.count(capture.path) > 0;
        // The order of the cases decides the label. A share link wins over any upload status, and
        // waiting for the sign-in wins over "failed": a failed capture whose path is in
        // `waitingForSignIn` shows the waiting label, not "Retry Upload". The remaining statuses,
        // an empty one included, offer a first upload.
        if (!capture.shareUrl.empty()) {
            actions.push_back(item("Copy Share Link", "copyRecentShareLink", state));
        } else if (waiting || capture.uploadStatus == "uploading") {
            // Signed out, an upload under way can only be waiting for its sign-in: it sends nothing yet.
            // An upload asked for elsewhere (the review window) waits without a status of its own.
            actions.push_back(item(state.session && !waiting ? "Uploading..." : kWaitingForSignInLabel,
                                   "uploadRecentCapture", state));
        } else if (capture.uploadStatus == "failed") {
            actions.push_back(item("Retry Upload", "uploadRecentCapture", state));
        } else {
            actions.push_back(item("Upload to cloud", "uploadRecentCapture", state));
        }
        if (capture.kind == CaptureKind::screenshot) actions.push_back(item("Copy image", "copyRecentCapture", state));
        actions.push_back(item("Show in folder", "revealRecentCapture", state));
        // Done once the list is complete, so that every action gets the path. A path still names
        // the same capture if the recent list has changed since the menu was built, which an index
        // would not.
        for (auto& action : actions) action.represented = capture.path;
        recent.children.push_back(MenuItem{.title = capture.fileName, .children = std::move(actions)});
    }
    return recent;
}

// Signed out, it returns early, so the code below can dereference the session. Without an email
// the title falls back to the provider's name and the separate email row is left out.
MenuItem accountMenuItem(const MenuState& state) {
    if (!state.session) {
        return MenuItem{.title = "Account",
                        .symbol = "person.crop.circle.badge.plus",
                        .children = {item("Sign In", "signInToCloud", state)}};
    }
    const CloudAuthSession& session = *state.session;
    const std::string provider = cloudAuthProviderDisplayName(session.provider);
    MenuItem account{.title = "Signed in: " + (session.email.empty() ? provider : session.email),
                     .symbol = "person.crop.circle.fill"};
    account.children.push_back(MenuItem{.title = "Signed in with " + provider, .enabled = false});
    if (!session.email.empty()) account.children.push_back(MenuItem{.title = session.email, .enabled = false});
    append(account.children, {MenuItem::separator(), item("Open Cloud Library", "openCloudLibrary", state),
                              item("Sign Out", "signOut", state)});
    return account;
}

std::vector<MenuItem> buildCaptureMenu(const MenuState& state) {
    // Stopping is possible while a recording is still being prepared, even if a stop was already
    // requested; once it is active, only until the first request. Finalizing rules it out in both
    // cases. Active with `stopRequested` set therefore gives false, preparing with it set gives
    // true.
    const bool stopEnabled =
        !state.finalizing && (state.preparing || (state.recordingActive && !state.stopRequested));
    // Built ahead of the list because its children are assigned afterwards. It keeps an action of
    // its own beside the submenu.
    auto record = withShortcut(withSymbol(item("Record", "beginRecordingFlow", state), "record.circle"),
                               state.recordingShortcut);
    record.children = buildRecordSubmenu(state);
    return {
        withShortcut(withSymbol(item("Take screenshot", "startAreaScreenshot", state), "camera.viewfinder"),
                     state.shortcut),
        withShortcut(withSymbol(item("Capture full screen", "captureFullScreen", state), "rectangle.dashed"),
                     state.fullScreenShortcut),
        std::move(record),
        withShortcut(withSymbol(item("Stop recording", "stopRecording", state, stopEnabled), "stop.fill"),
                     state.recordingStopShortcut),
        MenuItem::separator(),
        withSymbol(item("Dashboard", "openHomeDashboard", state), "square.grid.2x2.fill"),
        MenuItem::separator(),
        recentMenuItem(state),
        MenuItem::separator(),
        withSymbol(item("Cloud library", "openCloudLibrary", state), "icloud.fill"),
        accountMenuItem(state),
        MenuItem::separator(),
        withSymbol(item("Open screenshots folder", "openScreenshotFolder", state), "folder.fill"),
        withSymbol(item("Open recordings folder", "openRecordingFolder", state), "folder.fill"),
    };
}

// Starts from the complete capture menu, so an item added there appears here too. The closing
// version row has no action and is disabled.
std::vector<MenuItem> buildStatusMenu(const MenuState& state) {
    std::vector<MenuItem> items = buildCaptureMenu(state);
    append(items, {
        MenuItem::separator(),
        item("Connect AI Tools…", "connectAITools", state),
        MenuItem::separator(),
        item("About Brimlark", "showAbout", state),
        item("Check for Updates…", "checkForUpdates", state),
        MenuItem::separator(),
        item("Settings...", "openSettings", state),
        item("Quit Brimlark", "quit", state),
        MenuItem::separator(),
        MenuItem{.title = "Version " + appVersionString(state.shortVersion, state.build), .enabled = false},
    });
    return items;
}

// A parent is tested before its children, and the first match ends the search. Titles repeat:
// "Open" stands under each recent capture, so looking it up finds the newest one's. The pointer
// leads into `items`, so the vector must outlive it and stay unchanged; do not pass a temporary.
const MenuItem* findMenuItem(const std::vector<MenuItem>& items, const std::string& title) {
    for (const auto& entry : items) {
        if (entry.title == title) return &entry;
        if (const auto* inner = findMenuItem(entry.children, title)) return inner;
    }
    return nullptr;
}

} // namespace brimlark
