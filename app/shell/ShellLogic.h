#pragma once
// The application's decisions as plain logic: which start switch applies, the
// fixed launch order, the quit state machine, the hot-key table, how a capture
// failure is presented, when to ask for the screen-capture permission, and the
// self-test's report. The application object supplies the platform around them.

#include "app/core/AppSettings.h"
#include "app/core/CaptureModel.h"
#include "app/core/ContentMetadata.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

// ---- start switches

struct LaunchSwitch {
    enum class Kind { selfTest, reviewSmokeTest, showSettings, onboarding };
    Kind kind = Kind::onboarding;
    std::optional<std::string> path;  // the smoke test's movie
    bool operator==(const LaunchSwitch&) const = default;
};
// `arguments` includes the program path first, which is never read as a switch.
LaunchSwitch chooseLaunchSwitch(const std::vector<std::string>& arguments);

// What the program answers instead of starting: "--help" (the switches) and "--version" end with
// status 0 on standard output, before anything else is looked at; an option that is none of the
// program's is refused with one line on standard error and status 2. Qt's own options ("-platform
// xcb", "--style=Fusion" …) are passed over, so the answer needs no display. None: start as usual.
// `version` is the text after the program's name ("1.4.0 (312)").
struct CommandLineAnswer {
    int status = 0;
    std::string text;  // ends with a line break
    bool toError = false;
    bool operator==(const CommandLineAnswer&) const = default;
};
std::optional<CommandLineAnswer> answerCommandLine(const std::vector<std::string>& arguments,
                                                   const std::string& version);

// ---- launch order

// The start-up steps, one call each, in the order `runLaunchSequence` makes them.
class LaunchSteps {
public:
    virtual ~LaunchSteps() = default;
    virtual void loadSettings() = 0;
    virtual void restoreWebcamCorner() = 0;
    virtual void createRecorderHelper() = 0;
    virtual void createAuthStore() = 0;
    virtual void createCaptureManager() = 0;
    virtual void observeScreenshotSaved() = 0;
    virtual void createHotKeys() = 0;
    virtual void writeSettingsBack() = 0;
    virtual void runLaunchCheck() = 0;
    // What a quit left unfinished of an upload (its cloud-library entry) is finished or said.
    virtual void finishUnfinishedUploads() = 0;
    virtual void installCaptureHandlers() = 0;
    virtual void createStatusItem() = 0;
    virtual void registerHotKeys() = 0;
    virtual void subscribeToCaptureDeviceChanges() = 0;
    virtual void rebuildMenus() = 0;
    virtual void runSwitch(const LaunchSwitch& chosen) = 0;
};
void runLaunchSequence(LaunchSteps& steps, const std::vector<std::string>& arguments);

// ---- quit

struct CaptureBusyState {
    bool recordingActive = false;
    bool preparing = false;
    bool finalizing = false;
    bool busy() const { return recordingActive || preparing || finalizing; }
};

enum class TerminateReply { cancel, now, later };

// One quit path for the menu, signals and the session's end. A quit while a
// recording runs asks it to stop and waits until the capture manager reports
// that nothing is active, preparing or finalising.
class QuitCoordinator {
public:
    struct Hooks {
        std::function<bool()> confirmClosingEditors;            // false: a user kept an editor open
        std::function<CaptureBusyState()> state;
        std::function<void(const std::string& source)> stopRecording;
        std::function<void()> replyTerminate;                  // lets the process end; called once per wait
    };
    explicit QuitCoordinator(Hooks hooks) : hooks_(std::move(hooks)) {}

    TerminateReply shouldTerminate();
    // After every change of the capture manager's state.
    void stateChanged();
    bool waiting() const { return quitAfterRecording_; }

private:
    Hooks hooks_;
    bool quitAfterRecording_ = false;
};

// ---- hot keys

struct HotKeyRow {
    std::string name;
    std::string accelerator;
    bool operator==(const HotKeyRow&) const = default;
};
// "screenshot", "fullScreen", "recording", "stopRecording" with the settings' texts.
std::vector<HotKeyRow> hotKeyTable(const AppSettings& settings);

// The rows of `table` with a key set that are not among `held` (the registrar refused them: another
// program holds the keys, or the text is no shortcut), in table order.
std::vector<HotKeyRow> unheldHotKeys(const std::vector<HotKeyRow>& table, const std::vector<HotKeyRow>& held);
// The line said on standard error for one of them, ending in a break.
std::string unheldHotKeyLine(const HotKeyRow& row);
// What Settings → Keyboard says of them; empty when every shortcut holds its keys.
std::string unheldHotKeysNotice(const std::vector<HotKeyRow>& unheld);

// The one line said at start on a desktop without a tray, naming what still works: the global
// shortcuts that hold their keys (in table order) and the folders captures are saved in.
std::string noTrayLine(const std::vector<HotKeyRow>& registeredHotKeys, const AppSettings& settings);

// ---- failures and permission

// Its message is the capture manager's kScreenCaptureNeedsX11Message.
inline constexpr const char* kPermissionPromptTitle = "Screen Recording Permission Required";

struct FailurePresentation {
    bool dismissRecordingSurfaces = false;
    bool permissionAlert = false;  // offering the desktop's settings; else the plain alert
    bool operator==(const FailurePresentation&) const = default;
};
FailurePresentation presentationForFailure(const std::string& title, const std::string& message);

// Asks the system once per spell of missing permission; every refused check
// still gets the application's own alert.
class PermissionGate {
public:
    struct Hooks {
        std::function<bool()> allowed;
        std::function<void()> requestFromSystem;
        std::function<void()> scheduleAlert;  // runs after the current event
    };
    explicit PermissionGate(Hooks hooks) : hooks_(std::move(hooks)) {}
    bool ensureBeforeSelection();

private:
    Hooks hooks_;
    bool didRequest_ = false;
};

// ---- self-test

struct SelfTestResults {
    std::optional<std::string> settingsError;  // the user message of the first failure
    bool screenRecorderAvailable = false;
    std::size_t audioDeviceCount = 0;
    std::optional<std::string> sourcesJSON;    // none when the query failed
    std::string sourcesError;
};
// The failure lines in the order of the checks; empty when everything passed.
std::vector<std::string> selfTestFailures(const SelfTestResults& results);
// What the self-test prints: to standard output on success, else standard error.
std::string selfTestText(const std::vector<std::string>& failures);

// ---- review smoke test

// What the file system says about the smoke test's movie, when it can be read.
struct MovieFileAttributes {
    std::int64_t size = 0;
    std::optional<Date> created;   // the birth time, where the file system keeps one
    std::optional<Date> modified;
};
// The recording the smoke test opens its review window for: created at the file's birth time, else
// its modification time, else `now`; visibility and team of new uploads from `target`.
Capture reviewSmokeCapture(const std::string& path, const std::optional<MovieFileAttributes>& attributes,
                           const UploadTarget& target, Date now);
// Its content metadata: the full video, ready, and nothing else.
CaptureContentMetadata reviewSmokeMetadata(const std::string& path);

} // namespace brimlark
