/*
 * Tests the shell's decisions on starting, quitting, saving settings and answering command lines
 * without starting the application. Many cases are tables of input and expected answer, walked by
 * a loop. Where the tested code acts through an interface or callbacks, recording fakes and
 * counting lambdas take the calls, and the test then checks their order and number. The tests
 * share the fakes' types but build their own objects, so none depends on another having run.
 */
#include "app/shell/ShellLogic.h"
#include "app/capture/CaptureManager.h"
#include "app/shell/AudioInputChoices.h"
#include "app/shell/ShellServices.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace brimlark;

// The strongest switch wins wherever it stands: self-test over review smoke test, that over
// settings, and settings over onboarding, which is also the answer when no switch is given. In the
// fourth row --self-test comes last and still wins. Of two review switches the first keeps its
// movie, and one with nothing after it is chosen without a movie.
TEST(ShellLogic, SwitchPrecedence) {
    using K = LaunchSwitch::Kind;
    struct Case { std::vector<std::string> arguments; LaunchSwitch expected; };
    const Case cases[] = {
        {{"Brimlark"}, {K::onboarding}},
        {{"Brimlark", "--show-onboarding"}, {K::onboarding}},
        {{"--self-test"}, {K::onboarding}},  // the program path is never a switch
        {{"Brimlark", "--show-settings", "--review-smoke-test", "a.mp4", "--self-test"}, {K::selfTest}},
        {{"Brimlark", "--show-settings", "--review-smoke-test", "a.mp4"}, {K::reviewSmokeTest, "a.mp4"}},
        {{"Brimlark", "--review-smoke-test", "a.mp4", "--review-smoke-test", "b.mp4"}, {K::reviewSmokeTest, "a.mp4"}},
        {{"Brimlark", "--review-smoke-test"}, {K::reviewSmokeTest, std::nullopt}},
        {{"Brimlark", "--show-settings", "--show-onboarding"}, {K::showSettings}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseLaunchSwitch(c.arguments), c.expected) << ::testing::PrintToString(c.arguments);
    }
}

namespace {

// Turns a launch into a list of words, one per step in the order called, so a test can compare the
// whole sequence at once.
struct OrderLog final : LaunchSteps {
    void loadSettings() override { log.push_back("settings"); }
    void restoreWebcamCorner() override { log.push_back("webcam corner"); }
    void createRecorderHelper() override { log.push_back("helper"); }
    void createAuthStore() override { log.push_back("auth"); }
    void createCaptureManager() override { log.push_back("capture manager"); }
    void observeScreenshotSaved() override { log.push_back("screenshot observer"); }
    void createHotKeys() override { log.push_back("hot-key manager"); }
    void writeSettingsBack() override { log.push_back("settings written"); }
    void runLaunchCheck() override { log.push_back("launch check"); }
    void finishUnfinishedUploads() override { log.push_back("unfinished uploads"); }
    void installCaptureHandlers() override { log.push_back("handlers"); }
    void createStatusItem() override { log.push_back("status item"); }
    void registerHotKeys() override { log.push_back("hot keys"); }
    void subscribeToCaptureDeviceChanges() override { log.push_back("device observers"); }
    void rebuildMenus() override { log.push_back("menus"); }
    void runSwitch(const LaunchSwitch& chosen) override {
        log.push_back(chosen.kind == LaunchSwitch::Kind::selfTest ? "self-test" : "switch");
    }
    std::vector<std::string> log;
};

// Keeps two records: calls is the history of what was asked, refusals included, and registered
// holds just the keys that were accepted and not yet let go.
struct FakeHotKeys final : HotKeyRegistrar {
    void unregisterAll() override { registered.clear(), calls.push_back("unregisterAll"); }
    bool registerHotKey(const std::string& name, const std::string& accelerator, std::function<void()>) override {
        calls.push_back(name + "=" + accelerator);
        // An empty accelerator is refused after it was logged, which gives tests a key that fails
        // to register.
        if (accelerator.empty()) return false;
        registered[name] = accelerator;
        return true;
    }
    std::map<std::string, std::string> registered;
    std::vector<std::string> calls;
};

} // namespace

// The status item and menus exist before any switch runs.
TEST(ShellLogic, LaunchOrder) {
    OrderLog steps;
    runLaunchSequence(steps, {"Brimlark", "--self-test"});
    // The full list is compared, so an added, dropped or swapped step fails here.
    EXPECT_EQ(steps.log, (std::vector<std::string>{"settings", "webcam corner", "helper", "auth", "capture manager",
                                                   "screenshot observer", "hot-key manager", "settings written",
                                                   "launch check", "unfinished uploads", "handlers", "status item", "hot keys", "device observers", "menus",
                                                   "self-test"}));
}

// Walks one coordinator through four quits: idle, refused by the editors, during a recording, and
// during a countdown. The counters run on across them, so replies still at 0 in the third also
// proves that neither the immediate nor the cancelled quit called replyTerminate.
TEST(ShellLogic, QuitWaitsForTheRecording) {
    struct World {
        CaptureBusyState state;
        bool editorsAgree = true;
        bool stopEndsAtOnce = false;
        int stops = 0, replies = 0;
    };
    World world;
    // The stop callback needs the coordinator that is being built from it, so it goes through this
    // pointer, which must be set before a quit can reach the branch that uses it.
    QuitCoordinator* coordinator = nullptr;
    QuitCoordinator quit({.confirmClosingEditors = [&] { return world.editorsAgree; },
                          .state = [&] { return world.state; },
                          .stopRecording =
                              [&](const std::string&) {
                                  ++world.stops;
                                  if (world.stopEndsAtOnce) {
                                      world.state = {};
                                      coordinator->stateChanged();
                                  }
                              },
                          .replyTerminate = [&] { ++world.replies; }});
    coordinator = &quit;

    EXPECT_EQ(quit.shouldTerminate(), TerminateReply::now);

    // The editors are asked before the recording is touched: their refusal cancels the quit and
    // stops stays 0.
    world.state.recordingActive = true;
    world.editorsAgree = false;
    EXPECT_EQ(quit.shouldTerminate(), TerminateReply::cancel);
    EXPECT_EQ(world.stops, 0);

    world.editorsAgree = true;
    EXPECT_EQ(quit.shouldTerminate(), TerminateReply::later);
    EXPECT_EQ(world.stops, 1);
    EXPECT_TRUE(quit.waiting());
    // The recording is no longer active, but finalizing still counts as busy, so this change must
    // not send the reply.
    world.state = {.finalizing = true};
    quit.stateChanged();
    EXPECT_EQ(world.replies, 0);
    world.state = {};
    quit.stateChanged();
    // A second idle report finds no quit waiting; if it replied again, replies would be 2.
    quit.stateChanged();
    EXPECT_EQ(world.replies, 1);
    EXPECT_FALSE(quit.waiting());

    // A countdown is cancelled at once: the reply is already on its way when "later" is answered.
    world.state = {.preparing = true};
    // Here stateChanged runs inside shouldTerminate, so the coordinator must cope with being
    // called back before stopRecording returns. Replies goes from 1 to 2 before the answer is
    // handed out.
    world.stopEndsAtOnce = true;
    EXPECT_EQ(quit.shouldTerminate(), TerminateReply::later);
    EXPECT_EQ(world.replies, 2);
    EXPECT_FALSE(quit.waiting());
}

// Edited shortcuts take effect after a successful save; a failed save shows one
// error and leaves the old hot keys in place.
TEST(ShellLogic, HotKeysAfterSettingsSave) {
    brimlark::testing::TemporaryFolder folder;
    UserFolders folders = UserFolders::current();
    folders.home = folder.path().string();
    SettingsStore store(folder.path() / "data", folders);
    FakeHotKeys hotKeys;
    std::vector<std::string> events;
    const auto hooks = SettingsRefreshHooks{
        .showError = [&](const std::string&) { events.push_back("error"); },
        .registerHotKeys =
            [&] {
                // Registration depends on which names have an action, and no key is pressed here,
                // so an empty one will do.
                const auto none = [] {};
                registerHotKeyTable(hotKeys, hotKeyTable(store.settings()),
                                    {{"screenshot", none}, {"recording", none}, {"stopRecording", none}});
            },
        .refreshSettingsWindow = [&] { events.push_back("window"); },
        .rebuildMenus = [&] { events.push_back("menus"); }};

    // A copy is edited and handed back; the registration hook reads the store when it runs, so it
    // sees the new stop shortcut.
    auto settings = store.settings();
    settings.recordingStopShortcut = "CommandOrControl+Shift+0";
    store.setSettings(settings);
    EXPECT_TRUE(saveSettingsAndRefresh(store, hooks));
    EXPECT_EQ(events, (std::vector<std::string>{"window", "menus"}));
    EXPECT_EQ(hotKeys.calls.front(), "unregisterAll");
    // Call 0 is unregisterAll and calls 1 and 2 are the other two names with an action, which
    // makes the stop shortcut the fourth call.
    EXPECT_EQ(hotKeys.calls.at(3), "stopRecording=CommandOrControl+Shift+0");
    EXPECT_EQ(hotKeys.registered.count("fullScreen"), 0u);  // no action here: the key stays unclaimed
    EXPECT_EQ(hotKeys.registered.size(), 3u);

    // An equal count after the failing save shows that not even unregisterAll was called; keys
    // released before a failed save would be lost.
    const auto before = hotKeys.calls.size();
    events.clear();
    // With the folder gone and a plain file under its name, the store cannot write its settings.
    // The inner block closes that file before the save is tried.
    std::filesystem::remove_all(folder.path() / "data");
    {
        std::ofstream blocker(folder.path() / "data");  // a file where the data folder must go
    }
    settings.recordingStopShortcut = "CommandOrControl+Shift+1";
    store.setSettings(settings);
    EXPECT_FALSE(saveSettingsAndRefresh(store, hooks));
    EXPECT_EQ(events, std::vector<std::string>{"error"});
    EXPECT_EQ(hotKeys.calls.size(), before);
    EXPECT_EQ(hotKeys.registered.at("stopRecording"), "CommandOrControl+Shift+0");
}

TEST(ShellLogic, FailurePresentation) {
    struct Case { const char* title; std::string message; FailurePresentation expected; };
    // The first flag follows the exact title, so a lower-case "recording failed" leaves it off.
    // The second follows the message: the X11 message and "Allow Screen Recording first." set it,
    // while the same sentence in lower case does not.
    const Case cases[] = {
        {"Recording Failed", kScreenCaptureNeedsX11Message, {true, true}},
        {"Recording Failed", "The recorder stopped.", {true, false}},
        {"Screenshot Failed", "Allow Screen Recording first.", {false, true}},
        {"Screenshot Failed", "allow screen recording first.", {false, false}},
        {"Recording Active", "A recording is already in progress.", {false, false}},
        {"recording failed", "x", {false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(presentationForFailure(c.title, c.message), c.expected) << c.title << ": " << c.message;
    }
}

// A spell is a run of refusals. Three of them make one system request but three alerts; being
// allowed once ends the spell, so the next refusal asks the system again and requests becomes 2.
TEST(ShellLogic, PermissionAskedOncePerSpell) {
    bool allowed = false;
    int requests = 0, alerts = 0;
    PermissionGate gate({.allowed = [&] { return allowed; },
                         .requestFromSystem = [&] { ++requests; },
                         .scheduleAlert = [&] { ++alerts; }});
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(gate.ensureBeforeSelection());
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(alerts, 3);
    allowed = true;
    EXPECT_TRUE(gate.ensureBeforeSelection());
    allowed = false;
    EXPECT_FALSE(gate.ensureBeforeSelection());
    EXPECT_EQ(requests, 2);
}

TEST(ShellLogic, SelfTestReport) {
    EXPECT_EQ(selfTestText(selfTestFailures({.screenRecorderAvailable = true, .audioDeviceCount = 1, .sourcesJSON = "{}"})),
              "Brimlark native self-test passed\n");
    // The recorder and audio fields keep their defaults, which count as missing, so four lines
    // come out. An empty sourcesError gives no message, so the empty response is named instead;
    // the last case shows a filled one used as it stands.
    const auto failures = selfTestFailures({.settingsError = "No room.", .sourcesJSON = "", .sourcesError = ""});
    EXPECT_EQ(selfTestText(failures), "Brimlark native self-test failed:\n"
                                      "settings: No room.\n"
                                      "recorder capabilities: screen recorder unavailable\n"
                                      "audio devices: no input devices returned\n"
                                      "sources: empty response\n");
    EXPECT_EQ(selfTestFailures({.screenRecorderAvailable = true, .audioDeviceCount = 2, .sourcesError = "No helper."}),
              std::vector<std::string>{"sources: No helper."});
}

TEST(ShellLogic, HiddenMicrophones) {
    // The telling word may be in the name or the id, and letter case and accents do not count:
    // "iPHONE Mic" and "Ïpad Pro Mic" are hidden by name, "Desk Mic" by the Continuity in its id.
    const std::vector<AudioDevice> devices = {
        {"alsa_input.usb-1", "USB Microphone", true}, {"bt-1", "iPHONE Mic"},    {"cont-Continuity-9", "Desk Mic"},
        {"bt-2", "Ïpad Pro Mic"},                     {"bt-3", "My iPod"},        {"alsa_input.pci", "Built-in Audio"}};
    const auto visible = visibleAudioDevices(devices);
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible[0], devices[0]);
    EXPECT_EQ(visible[1], devices[5]);
}

TEST(ShellLogic, CommandLineAnswers) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<CommandLineAnswer> expected;  // for help only the status and stream are compared
    };
    const CommandLineAnswer version{.status = 0, .text = "Brimlark 2.1.0 (77)\n"};
    const CommandLineAnswer help{.status = 0};
    // Qt options are skipped with their value, whether it is the next word (-platform offscreen)
    // or follows an equals sign (--style=Fusion). Checking goes on after them, so a later --bogus
    // is still refused with status 2.
    const Case cases[] = {
        {{"Brimlark"}, std::nullopt},
        {{"Brimlark", "--self-test", "--show-settings", "--show-onboarding"}, std::nullopt},
        {{"Brimlark", "--review-smoke-test", "--odd-name.mp4"}, std::nullopt},  // the value is no switch
        {{"Brimlark", "--review-smoke-test"}, std::nullopt},
        {{"Brimlark", "--version"}, version},
        {{"Brimlark", "--bogus", "--self-test", "--version"}, version},  // answered before anything is judged
        {{"Brimlark", "--help"}, help},
        {{"Brimlark", "-h"}, help},
        {{"Brimlark", "--self-test", "--selftest"},
         CommandLineAnswer{2, "Brimlark: unknown switch --selftest (Brimlark --help lists them)\n", true}},
        {{"Brimlark", "-x"}, CommandLineAnswer{2, "Brimlark: unknown switch -x (Brimlark --help lists them)\n", true}},
        {{"--help"}, std::nullopt},  // the program path is never a switch
        // Qt's own options, with their values, are Qt's to take.
        {{"Brimlark", "-platform", "offscreen", "--style=Fusion", "--display", ":3", "-reverse", "--self-test"},
         std::nullopt},
        {{"Brimlark", "-platform", "offscreen", "--bogus"},
         CommandLineAnswer{2, "Brimlark: unknown switch --bogus (Brimlark --help lists them)\n", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        auto answer = answerCommandLine(c.arguments, "2.1.0 (77)");
        ASSERT_EQ(answer.has_value(), c.expected.has_value());
        if (!answer) continue;
        // An expected answer without text marks a help row: the real text is dropped so that the
        // comparison covers the rest.
        if (c.expected->text.empty()) answer->text.clear();
        EXPECT_EQ(*answer, *c.expected);
    }
    // The help names every switch the program takes.
    const std::string text = answerCommandLine({"Brimlark", "--help"}, "1")->text;
    for (const char* name : {"--self-test", "--review-smoke-test MOVIE", "--show-settings", "--show-onboarding",
                             "--version", "--help", "BRIMLARK_REVIEW_SMOKE_PATH"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

// Without a tray the start names the shortcut keys that hold (one failed here, one has no action
// in this build) and the two capture folders.
TEST(ShellLogic, TheNoTrayLineNamesTheKeysThatWorkAndTheFolders) {
    UserFolders folders = UserFolders::current();
    folders.pictures = "/home/ann/Pictures";
    auto settings = AppSettings::defaults(folders);
    // The fake refuses this empty key, and recording gets no action below, so just the screenshot
    // and stop keys are left to name.
    settings.fullScreenShortcut = "";
    settings.recordingStopShortcut = "CommandOrControl+Alt+S";
    FakeHotKeys hotKeys;
    const auto none = [] {};
    // The line is built from what registration returned, not from the settings, so a key that was
    // refused is not advertised.
    const auto registered = registerHotKeyTable(hotKeys, hotKeyTable(settings),
                                                {{"screenshot", none}, {"fullScreen", none}, {"stopRecording", none}});
    EXPECT_EQ(noTrayLine(registered, settings),
              "Brimlark is running, but its menu needs a system tray and this desktop has none (on GNOME, the "
              "AppIndicator extension gives one). Shortcut keys: Take screenshot Ctrl+Shift+7, Stop recording "
              "Ctrl+Alt+S. Screenshots are saved in /home/ann/Pictures/Brimlark/screenshots, recordings in "
              "/home/ann/Pictures/Brimlark/recordings.\n");
    EXPECT_NE(noTrayLine({}, settings).find("No shortcut keys are available."), std::string::npos);
}

// The smoke test's recording: its content type by the exact ".mp4" ending, its date from the file's
// birth, else its change, else now; visibility and team of new uploads.
TEST(ShellLogic, TheReviewSmokeTestDescribesItsMovieAsARecording) {
    // Three different days, so a date taken from the wrong source shows up.
    const Date now = *parseISO8601("2026-12-15T04:00:00Z");
    const Date born = *parseISO8601("2026-12-01T10:00:00Z");
    const Date changed = *parseISO8601("2026-12-02T10:00:00Z");
    struct Case {
        std::string path;
        std::optional<MovieFileAttributes> attributes;
        std::string contentType;
        Date createdAt;
        std::int64_t size;
    };
    // The upper-case .MP4 misses the exact ending and is typed video/quicktime like .mov. With no
    // attributes at all the capture is still made, with size 0 and dated now.
    const Case cases[] = {
        {"/m/Demo.mp4", MovieFileAttributes{2048, born, changed}, "video/mp4", born, 2048},
        {"/m/Demo.MP4", MovieFileAttributes{7, std::nullopt, changed}, "video/quicktime", changed, 7},
        {"/m/Demo.mov", MovieFileAttributes{7, std::nullopt, std::nullopt}, "video/quicktime", now, 7},
        {"/m/Demo.mp4", std::nullopt, "video/mp4", now, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Capture capture = reviewSmokeCapture(c.path, c.attributes, {"team", "T1"}, now);
        EXPECT_EQ(capture.kind, CaptureKind::recording);
        // Drops the three characters of "/m/", so new rows must keep that folder.
        EXPECT_EQ(capture.fileName, c.path.substr(3));
        EXPECT_EQ(capture.folder, "/m");
        EXPECT_EQ(capture.contentType, c.contentType);
        EXPECT_EQ(capture.createdAt, c.createdAt);
        EXPECT_EQ(capture.completedAt, now);
        EXPECT_EQ(capture.size, c.size);
        EXPECT_EQ(capture.source, "review-smoke-test");
        EXPECT_EQ(capture.uploadStatus, "idle");
        EXPECT_EQ(capture.shareVisibility, "team");
        EXPECT_EQ(capture.teamId, "T1");
        EXPECT_TRUE(capture.shareUrl.empty() && capture.tags.empty() && !capture.shareId);
    }
    // The path alone is enough: the movie itself is entered as the full video, already ready.
    EXPECT_EQ(reviewSmokeMetadata("/m/Demo.mp4"),
              (CaptureContentMetadata{.derivedAssets = {{.kind = ContentAssetKind::fullVideo,
                                                         .status = ContentAssetStatus::ready,
                                                         .path = "/m/Demo.mp4"}}}));
}
