/*
 * Holds the shell's decisions about launch, quitting, shortcut keys, permission and failures, and
 * words what the user is told. Functions here return values and texts rather than printing or
 * exiting; effects go through the LaunchSteps object and the hooks of QuitCoordinator and
 * PermissionGate. Command-line arguments pass through two separate readers: answerCommandLine
 * finds those that end the start with a text, and chooseLaunchSwitch picks the mode for
 * runLaunchSequence. The shortcut functions share row names, which tie a settings value to its
 * menu title.
 */
#include "app/shell/ShellLogic.h"

#include "app/capture/HotKeyManager.h"
#include "app/shell/ShellMenuModel.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <filesystem>

namespace brimlark {

// Precedence is fixed by the order of the tests, not by position: with both --show-settings and
// --self-test given, the self-test wins. Unknown words are ignored here, and --show-onboarding
// falls through to the default result.
LaunchSwitch chooseLaunchSwitch(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return {};
    const auto begin = arguments.begin() + 1;
    const auto has = [&](const char* name) { return std::find(begin, arguments.end(), name) != arguments.end(); };
    if (has("--self-test")) return {.kind = LaunchSwitch::Kind::selfTest};
    if (const auto at = std::find(begin, arguments.end(), "--review-smoke-test"); at != arguments.end()) {
        LaunchSwitch chosen{.kind = LaunchSwitch::Kind::reviewSmokeTest};
        // The next argument is taken as the path whatever it looks like; when the switch comes
        // last, path keeps its default.
        if (at + 1 != arguments.end()) chosen.path = *(at + 1);
        return chosen;
    }
    if (has("--show-settings")) return {.kind = LaunchSwitch::Kind::showSettings};
    return {};
}

namespace {

// The table feeds both the help text and the check in answerCommandLine, so a switch added to
// chooseLaunchSwitch alone would be refused as unknown.
struct SwitchHelp {
    const char* name;
    // Must be "" rather than null when there is none, because readers dereference it to test for a
    // value.
    const char* value;  // the argument it takes; empty: none
    const char* says;
};
// Every switch the program accepts, in the order --help lists them.
constexpr SwitchHelp kSwitches[] = {
    {"--self-test", "", "check settings, folders, recorder and audio; exit 0 (passed) or 1"},
    {"--review-smoke-test", "MOVIE", "check that the review window opens MOVIE; exit 0 (passed) or 1"},
    {"--show-settings", "", "start with the settings shown"},
    {"--show-onboarding", "", "start as without a switch"},
    {"--version", "", "print the version and exit"},
    {"--help", "", "print this help and exit"},
};

std::string helpText() {
    std::string text = "Usage: Brimlark [SWITCH]\n"
                       "Records the screen and takes screenshots; without a switch it starts in the tray.\n\n";
    for (const SwitchHelp& entry : kSwitches) {
        std::string left = std::string("  ") + entry.name + (*entry.value ? std::string(" ") + entry.value : "");
        // Pads the left column to 29 characters, or to two spaces past a longer entry. The longest
        // now, "  --review-smoke-test MOVIE", has 27, so 27 + 2 just meets the column.
        left.resize(std::max<std::size_t>(left.size() + 2, 29), ' ');
        text += left + entry.says + "\n";
    }
    text += "\nWith BRIMLARK_REVIEW_SMOKE_PATH=MOVIE set, --self-test runs the review check on MOVIE.\n";
    return text;
}

} // namespace

namespace {
// Qt's own options, which its application object takes out of the command line: "-name" or
// "--name", with its value as the next argument or after "=". How many arguments the option at
// `at` takes; 0 when it is none of Qt's.
int qtOptionLength(std::vector<std::string>::const_iterator at, std::vector<std::string>::const_iterator end) {
    static const std::set<std::string_view> withValue = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry", "qwindowicon",
        "icon", "qwindowtitle", "title", "session", "display", "name", "style", "stylesheet", "visual", "ncols",
        "qmljsdebugger"};
    static const std::set<std::string_view> flags = {"reverse", "widgetcount", "nograb", "dograb", "sync", "cmap",
                                                     "testability"};
    std::string_view word = *at;
    if (!word.starts_with('-')) return 0;
    word.remove_prefix(word.starts_with("--") ? 2 : 1);
    const auto equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    // "-style fusion" takes 2 arguments, "-style=fusion" takes 1, and a trailing "-style" also
    // takes 1, so the caller never steps past the end.
    if (withValue.contains(name)) return equals != std::string_view::npos || at + 1 == end ? 1 : 2;
    // A flag written with "=" is not recognised as Qt's: "--reverse" gives 1, "--reverse=1" gives
    // 0.
    return flags.contains(name) && equals == std::string_view::npos ? 1 : 0;
}
} // namespace

// Gives a text and exit status when the start should end at once, or nullopt when it should go on.
// Help and version are searched for over the whole line first, so they win even beside an unknown
// switch.
std::optional<CommandLineAnswer> answerCommandLine(const std::vector<std::string>& arguments,
                                                   const std::string& version) {
    if (arguments.size() < 2) return std::nullopt;
    const auto has = [&](const char* name) {
        return std::find(arguments.begin() + 1, arguments.end(), name) != arguments.end();
    };
    if (has("--help") || has("-h")) return CommandLineAnswer{.status = 0, .text = helpText()};
    if (has("--version")) return CommandLineAnswer{.status = 0, .text = "Brimlark " + version + "\n"};
    for (auto at = arguments.begin() + 1; at != arguments.end(); ++at) {
        if (const int taken = qtOptionLength(at, arguments.end()); taken > 0) {
            // The loop's own ++at adds the last step: for a length of 2 this moves one on, to the
            // option's value, and the loop then leaves it.
            at += taken - 1;
            continue;
        }
        const auto known = std::find_if(std::begin(kSwitches), std::end(kSwitches),
                                        [&](const SwitchHelp& entry) { return *at == entry.name; });
        if (known != std::end(kSwitches)) {
            if (*known->value && at + 1 != arguments.end()) ++at;  // its value is never read as a switch
            continue;
        }
        // Words without a leading dash are let through; only an unknown word that starts with one
        // ends the start, with status 2.
        if (!at->starts_with("-")) continue;
        return CommandLineAnswer{.status = 2,
                                 .text = "Brimlark: unknown switch " + *at + " (Brimlark --help lists them)\n",
                                 .toError = true};
    }
    return std::nullopt;
}

// Fixes the order of the start-up steps and leaves their work to the steps object. Settings load
// before anything else, and the switch runs last, after the handlers, status item, hot keys and
// menus have had their turn.
void runLaunchSequence(LaunchSteps& steps, const std::vector<std::string>& arguments) {
    steps.loadSettings();
    steps.restoreWebcamCorner();
    steps.createRecorderHelper();
    steps.createAuthStore();
    steps.createCaptureManager();
    steps.observeScreenshotSaved();
    steps.createHotKeys();
    steps.writeSettingsBack();
    steps.runLaunchCheck();
    steps.finishUnfinishedUploads();
    steps.installCaptureHandlers();
    steps.createStatusItem();
    steps.registerHotKeys();
    steps.subscribeToCaptureDeviceChanges();
    steps.rebuildMenus();
    steps.runSwitch(chooseLaunchSwitch(arguments));
}

// Editors are asked first, so refusing there cancels the quit while a recording carries on
// untouched. A busy state gives "later", which stateChanged() must follow with replyTerminate.
TerminateReply QuitCoordinator::shouldTerminate() {
    if (hooks_.confirmClosingEditors && !hooks_.confirmClosingEditors()) return TerminateReply::cancel;
    if (hooks_.state().busy()) {
        // Has to be set before stopRecording: a stateChanged() made from inside that call would
        // otherwise return early and the promised reply would never be sent.
        quitAfterRecording_ = true;
        // A cancelled countdown reports its change at once, so the reply may already be on its way.
        if (hooks_.stopRecording) hooks_.stopRecording("quit");
        return TerminateReply::later;
    }
    return TerminateReply::now;
}

// Call on every state change; it replies only when a quit is pending and the state is no longer
// busy.
void QuitCoordinator::stateChanged() {
    if (!quitAfterRecording_ || hooks_.state().busy()) return;
    // Cleared before the reply, so a further state change during or after it cannot reply a second
    // time.
    quitAfterRecording_ = false;
    hooks_.replyTerminate();
}

// These names must match the keys of kHotKeyTitles; a row without a match shows its raw name in
// messages and is left out of noTrayLine.
std::vector<HotKeyRow> hotKeyTable(const AppSettings& settings) {
    return {{"screenshot", settings.shortcut},
            {"fullScreen", settings.fullScreenShortcut},
            {"recording", settings.recordingShortcut},
            {"stopRecording", settings.recordingStopShortcut}};
}

namespace {
// The hot keys by name with the menu item each stands for, in the menu's order.
constexpr std::pair<const char*, const char*> kHotKeyTitles[] = {{"screenshot", "Take screenshot"},
                                                                 {"fullScreen", "Capture full screen"},
                                                                 {"recording", "Record"},
                                                                 {"stopRecording", "Stop recording"}};

std::string hotKeyTitle(const std::string& name) {
    for (const auto& [key, title] : kHotKeyTitles)
        if (name == key) return title;
    return name;
}
} // namespace

// Returns the wanted rows that have no equal row in held, in table order. A row with an empty
// accelerator is skipped, since no shortcut was asked for.
std::vector<HotKeyRow> unheldHotKeys(const std::vector<HotKeyRow>& table, const std::vector<HotKeyRow>& held) {
    std::vector<HotKeyRow> unheld;
    for (const HotKeyRow& row : table) {
        if (row.accelerator.empty() || std::find(held.begin(), held.end(), row) != held.end()) continue;
        unheld.push_back(row);
    }
    return unheld;
}

// Tells two causes apart by parsing: text that does not parse is quoted as typed, while a valid
// shortcut that is not held is put down to another program.
std::string unheldHotKeyLine(const HotKeyRow& row) {
    const std::string title = hotKeyTitle(row.name);
    if (!parseAccelerator(row.accelerator))
        return "Brimlark: the shortcut \"" + row.accelerator + "\" for " + title +
               " is not one Brimlark can use; choose another in Settings → Keyboard.\n";
    return "Brimlark: the shortcut " + acceleratorLabel(row.accelerator) + " for " + title +
           " is held by another program, so it does nothing here; choose another in Settings → Keyboard.\n";
}

// Joins one sentence per row with spaces and closes with advice that agrees in number: one row
// ends in "for it", two or more in "for them". No rows give an empty string.
std::string unheldHotKeysNotice(const std::vector<HotKeyRow>& unheld) {
    if (unheld.empty()) return {};
    std::string notice;
    for (const HotKeyRow& row : unheld) {
        notice += (notice.empty() ? "" : " ") + hotKeyTitle(row.name) + ": ";
        notice += parseAccelerator(row.accelerator)
                      ? acceleratorLabel(row.accelerator) + " is held by another program, so it does nothing here."
                      : "\"" + row.accelerator + "\" is not a shortcut.";
    }
    return notice + (unheld.size() == 1 ? " Choose other keys for it." : " Choose other keys for them.");
}

std::string noTrayLine(const std::vector<HotKeyRow>& registeredHotKeys, const AppSettings& settings) {
    std::string keys;
    for (const auto& [name, title] : kHotKeyTitles) {
        // Walks the titles rather than the registered rows, so the keys are listed in menu order
        // and unregistered ones are left out.
        const auto row = std::find_if(registeredHotKeys.begin(), registeredHotKeys.end(),
                                      [name = name](const HotKeyRow& r) { return r.name == name; });
        if (row == registeredHotKeys.end()) continue;
        keys += (keys.empty() ? "" : ", ") + std::string(title) + " " + acceleratorLabel(row->accelerator);
    }
    return "Brimlark is running, but its menu needs a system tray and this desktop has none (on GNOME, the "
           "AppIndicator extension gives one). " +
           (keys.empty() ? std::string("No shortcut keys are available.") : "Shortcut keys: " + keys + ".") +
           " Screenshots are saved in " + settings.screenshotFolder + ", recordings in " + settings.recordingFolder +
           ".\n";
}

// Decides by exact, case-sensitive text, so rewording the title or these message phrases where
// failures are raised changes what is shown.
FailurePresentation presentationForFailure(const std::string& title, const std::string& message) {
    return {.dismissRecordingSurfaces = title == "Recording Failed",
            .permissionAlert = message.find("X11 session") != std::string::npos ||
                               message.find("Screen Recording") != std::string::npos};
}

// The system request is made once per spell of refusal, the alert on every refusal. Refused,
// refused, allowed, refused gives two requests and three alerts, because being allowed resets
// didRequest_.
bool PermissionGate::ensureBeforeSelection() {
    if (hooks_.allowed()) {
        didRequest_ = false;
        return true;
    }
    if (!didRequest_) {
        didRequest_ = true;
        hooks_.requestFromSystem();
    }
    hooks_.scheduleAlert();
    return false;
}

// Collects every failure rather than stopping at the first; an empty list is what selfTestText
// reports as passed.
std::vector<std::string> selfTestFailures(const SelfTestResults& results) {
    std::vector<std::string> lines;
    if (results.settingsError) lines.push_back("settings: " + *results.settingsError);
    if (!results.screenRecorderAvailable) lines.push_back("recorder capabilities: screen recorder unavailable");
    if (results.audioDeviceCount == 0) lines.push_back("audio devices: no input devices returned");
    // No value means the query failed and carries its own error; a present but empty response is a
    // separate failure.
    if (!results.sourcesJSON) {
        lines.push_back("sources: " + results.sourcesError);
    } else if (results.sourcesJSON->empty()) {
        lines.push_back("sources: empty response");
    }
    return lines;
}

std::string selfTestText(const std::vector<std::string>& failures) {
    if (failures.empty()) return "Brimlark native self-test passed\n";
    std::string text = "Brimlark native self-test failed:\n";
    for (const auto& line : failures) text += line + "\n";
    return text;
}

// Builds a capture record from the path and the given attributes without reading the file. For
// "/tmp/clip.mp4" the name is "clip.mp4" and the folder "/tmp".
Capture reviewSmokeCapture(const std::string& path, const std::optional<MovieFileAttributes>& attributes,
                           const UploadTarget& target, Date now) {
    const std::filesystem::path file(path);
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = path;
    capture.fileName = file.filename().string();
    capture.folder = file.parent_path().string();
    capture.contentType = path.ends_with(".mp4") ? "video/mp4" : "video/quicktime";
    // Falls back from creation time to modification time to now; without attributes it is now, and
    // the size is 0.
    capture.createdAt = attributes ? attributes->created.value_or(attributes->modified.value_or(now)) : now;
    capture.completedAt = now;
    capture.size = attributes ? attributes->size : 0;
    capture.source = "review-smoke-test";
    capture.uploadStatus = "idle";
    capture.shareVisibility = target.visibility;
    capture.teamId = target.teamId;
    return capture;
}

// Lists the movie itself as a full video that is already ready; nothing here checks that the path
// exists.
CaptureContentMetadata reviewSmokeMetadata(const std::string& path) {
    return {.derivedAssets = {{.kind = ContentAssetKind::fullVideo, .status = ContentAssetStatus::ready, .path = path}}};
}

} // namespace brimlark
