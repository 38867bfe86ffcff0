#include "app/shell/ShellLogic.h"

#include <algorithm>

namespace brimlark {

LaunchSwitch chooseLaunchSwitch(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return {};
    const auto begin = arguments.begin() + 1;
    const auto has = [&](const char* name) { return std::find(begin, arguments.end(), name) != arguments.end(); };
    if (has("--self-test")) return {.kind = LaunchSwitch::Kind::selfTest};
    if (const auto at = std::find(begin, arguments.end(), "--review-smoke-test"); at != arguments.end()) {
        LaunchSwitch chosen{.kind = LaunchSwitch::Kind::reviewSmokeTest};
        if (at + 1 != arguments.end()) chosen.path = *(at + 1);
        return chosen;
    }
    if (has("--show-settings")) return {.kind = LaunchSwitch::Kind::showSettings};
    return {};
}

void runLaunchSequence(LaunchSteps& steps, const std::vector<std::string>& arguments) {
    steps.loadSettings();
    steps.restoreWebcamCorner();
    steps.createRecorderHelper();
    steps.createAuthStore();
    steps.createCaptureManager();
    steps.observeScreenshotSaved();
    steps.createHotKeys();
    steps.writeSettingsBack();
    steps.installCaptureHandlers();
    steps.createStatusItem();
    steps.registerHotKeys();
    steps.subscribeToCaptureDeviceChanges();
    steps.rebuildMenus();
    steps.runSwitch(chooseLaunchSwitch(arguments));
}

TerminateReply QuitCoordinator::shouldTerminate() {
    if (hooks_.confirmClosingEditors && !hooks_.confirmClosingEditors()) return TerminateReply::cancel;
    if (hooks_.state().busy()) {
        quitAfterRecording_ = true;
        // A cancelled countdown reports its change at once, so the reply may already be on its way.
        if (hooks_.stopRecording) hooks_.stopRecording("quit");
        return TerminateReply::later;
    }
    return TerminateReply::now;
}

void QuitCoordinator::stateChanged() {
    if (!quitAfterRecording_ || hooks_.state().busy()) return;
    quitAfterRecording_ = false;
    hooks_.replyTerminate();
}

std::vector<HotKeyRow> hotKeyTable(const AppSettings& settings) {
    return {{"screenshot", settings.shortcut},
            {"fullScreen", settings.fullScreenShortcut},
            {"recording", settings.recordingShortcut},
            {"stopRecording", settings.recordingStopShortcut}};
}

FailurePresentation presentationForFailure(const std::string& title, const std::string& message) {
    return {.dismissRecordingSurfaces = title == "Recording Failed",
            .permissionAlert = message.find("X11 session") != std::string::npos ||
                               message.find("Screen Recording") != std::string::npos};
}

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

std::vector<std::string> selfTestFailures(const SelfTestResults& results) {
    std::vector<std::string> lines;
    if (results.settingsError) lines.push_back("settings: " + *results.settingsError);
    if (!results.screenRecorderAvailable) lines.push_back("recorder capabilities: screen recorder unavailable");
    if (results.audioDeviceCount == 0) lines.push_back("audio devices: no input devices returned");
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

} // namespace brimlark
