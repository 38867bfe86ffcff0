/*
 * Pins how AppSettings gets its factory values from the user's folders, how normalized() repairs a
 * settings value, and how frame style, recording options and JSON are derived from it. Tests of
 * whole settings start from factory(), change some fields and inspect the value that comes back.
 * The path helpers are called directly with the home folder as an argument, so results do not
 * depend on the machine's real folders. Frame style and recording options apply their own limits
 * and fallbacks, and are therefore also tested on settings that were never normalised.
 */
#include "app/core/AppSettings.h"

#include <gtest/gtest.h>

#include <functional>

using namespace brimlark;

namespace {
// Made-up folders give fixed expected paths; the two constants below are the pictures folder plus
// the application's own subfolders.
const UserFolders kFolders{.home = "/home/u", .pictures = "/home/u/Pictures", .data = "/home/u/.local/share"};
const std::string kShots = "/home/u/Pictures/Brimlark/screenshots";
const std::string kRecordings = "/home/u/Pictures/Brimlark/recordings";

AppSettings factory() { return AppSettings::defaults(kFolders); }
} // namespace

TEST(AppSettings, FactoryDefaults) {
    const AppSettings s = factory();
    EXPECT_EQ(s.screenshotFolder, kShots);
    EXPECT_EQ(s.saveFolder, kShots);
    EXPECT_EQ(s.recordingFolder, kRecordings);
    EXPECT_EQ(s.shortcut, "CommandOrControl+Shift+7");
    EXPECT_EQ(s.recordingStopShortcut, "CommandOrControl+Shift+8");
    EXPECT_EQ(s.recordingWebcamSize, 136);
    EXPECT_EQ(s.recordingWebcamShape, "circle");
    // Factory settings are not yet in normalised form: the fade intensity is absent here, and
    // normalized() turns an absent one into 40.
    EXPECT_EQ(s.recordingWebcamFadeIntensityRaw, std::nullopt);
    EXPECT_EQ(s.defaultUploadTarget, (UploadTarget{"unlisted", ""}));
    EXPECT_EQ(s.recordingVideoQuality, "highest");
    EXPECT_EQ(s.recordingWebcamQuality, "1080p");

    // Without a reported pictures folder, home's "Pictures" is used.
    const AppSettings noPictures = AppSettings::defaults(UserFolders{.home = "/h"});
    EXPECT_EQ(noPictures.recordingFolder, "/h/Pictures/Brimlark/recordings");
}

TEST(AppSettings, NormalisationRules) {
    // One rule per row: change edits a fresh factory value, check receives the normalised result,
    // and name labels a failure.
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> change;
        std::function<void(const AppSettings&)> check;
    };
    // Several rows show how rules combine. The screenshot folder wins over the save folder, which
    // matters only while the former is empty. The size limit follows the resulting shape: 3000
    // stays for the side fade but becomes 720 for a circle, and an unknown "hexagon" at 1000 ends
    // as a circle of 720. Upload visibility is matched by exact case, so "Team" becomes private,
    // while a proper "team" whose id is blank after trimming becomes unlisted.
    const Case cases[] = {
        {"empty screenshot folder takes the save folder",
         [](AppSettings& s) { s.screenshotFolder = ""; s.saveFolder = "/data/shots"; },
         [](const AppSettings& s) { EXPECT_EQ(s.screenshotFolder, "/data/shots"); EXPECT_EQ(s.saveFolder, "/data/shots"); }},
        {"both empty take the factory folder",
         [](AppSettings& s) { s.screenshotFolder = ""; s.saveFolder = ""; s.recordingFolder = ""; },
         [](const AppSettings& s) { EXPECT_EQ(s.screenshotFolder, kShots); EXPECT_EQ(s.recordingFolder, kRecordings); }},
        {"save folder follows the screenshot folder",
         [](AppSettings& s) { s.screenshotFolder = "/a"; s.saveFolder = "/b"; },
         [](const AppSettings& s) { EXPECT_EQ(s.saveFolder, "/a"); }},
        {"Desktop folder is redirected",
         [](AppSettings& s) { s.screenshotFolder = "~/Desktop"; s.recordingFolder = "/home/u/Documents/x/"; },
         [](const AppSettings& s) { EXPECT_EQ(s.screenshotFolder, kShots); EXPECT_EQ(s.recordingFolder, kRecordings); }},
        {"visibility in another case becomes private",
         [](AppSettings& s) { s.defaultUploadTarget = {"Team", "t1"}; },
         [](const AppSettings& s) { EXPECT_EQ(s.defaultUploadTarget, (UploadTarget{"private", ""})); }},
        {"team with a blank id becomes unlisted",
         [](AppSettings& s) { s.defaultUploadTarget = {"team", "  \n "}; },
         [](const AppSettings& s) { EXPECT_EQ(s.defaultUploadTarget, (UploadTarget{"unlisted", ""})); }},
        {"team id is trimmed",
         [](AppSettings& s) { s.defaultUploadTarget = {"team", " t-42\n"}; },
         [](const AppSettings& s) { EXPECT_EQ(s.defaultUploadTarget, (UploadTarget{"team", "t-42"})); }},
        {"public drops the team id",
         [](AppSettings& s) { s.defaultUploadTarget = {"public", "t1"}; },
         [](const AppSettings& s) { EXPECT_EQ(s.defaultUploadTarget, (UploadTarget{"public", ""})); }},
        {"empty shortcuts and device ids take their defaults",
         [](AppSettings& s) { s.shortcut = ""; s.recordingShortcut = ""; s.recordingMicrophoneDeviceId = ""; s.recordingWebcamDeviceId = ""; },
         [](const AppSettings& s) {
             // An empty string means unset here and takes the default, whereas the next row shows
             // that a single space counts as a value and is kept.
             EXPECT_EQ(s.shortcut, "CommandOrControl+Shift+7");
             EXPECT_EQ(s.recordingShortcut, "CommandOrControl+Shift+9");
             EXPECT_EQ(s.recordingMicrophoneDeviceId, "default");
             EXPECT_EQ(s.recordingWebcamDeviceId, "default");
         }},
        {"a blank shortcut is not empty",
         [](AppSettings& s) { s.fullScreenShortcut = " "; },
         [](const AppSettings& s) { EXPECT_EQ(s.fullScreenShortcut, " "); }},
        {"unknown position",
         [](AppSettings& s) { s.recordingWebcamPosition = "middle"; },
         [](const AppSettings& s) { EXPECT_EQ(s.recordingWebcamPosition, "bottom-left"); }},
        {"side fade keeps a large size",
         [](AppSettings& s) { s.recordingWebcamShape = "screen-side-fade"; s.recordingWebcamSize = 3000; },
         [](const AppSettings& s) { EXPECT_EQ(s.recordingWebcamSize, 3000); }},
        {"side fade caps at 4096",
         [](AppSettings& s) { s.recordingWebcamShape = "screen-side-fade"; s.recordingWebcamSize = 5000; },
         [](const AppSettings& s) { EXPECT_EQ(s.recordingWebcamSize, 4096); }},
        {"circle caps at 720",
         [](AppSettings& s) { s.recordingWebcamShape = "circle"; s.recordingWebcamSize = 3000; },
         [](const AppSettings& s) { EXPECT_EQ(s.recordingWebcamSize, 720); }},
        {"small size is raised",
         [](AppSettings& s) { s.recordingWebcamShape = "rounded-portrait-3x4"; s.recordingWebcamSize = 10; },
         [](const AppSettings& s) { EXPECT_EQ(s.recordingWebcamSize, 88); EXPECT_EQ(s.recordingWebcamShape, "rounded-portrait-3x4"); }},
        {"unknown or absent shape becomes circle",
         [](AppSettings& s) { s.recordingWebcamShape = "hexagon"; s.recordingWebcamSize = 1000; },
         [](const AppSettings& s) { EXPECT_EQ(s.recordingWebcamShape, "circle"); EXPECT_EQ(s.recordingWebcamSize, 720); }},
        {"absent shape becomes circle",
         [](AppSettings& s) { s.recordingWebcamShape.reset(); },
         [](const AppSettings& s) { EXPECT_EQ(s.recordingWebcamShape, "circle"); }},
        {"fade intensity above 100",
         [](AppSettings& s) { s.recordingWebcamFadeIntensityRaw = 150; },
         [](const AppSettings& s) { EXPECT_EQ(s.recordingWebcamFadeIntensityRaw, 100); }},
        {"fade intensity below 0",
         [](AppSettings& s) { s.recordingWebcamFadeIntensityRaw = -1; },
         [](const AppSettings& s) { EXPECT_EQ(s.recordingWebcamFadeIntensityRaw, 0); }},
        {"absent fade intensity becomes 40",
         [](AppSettings& s) { s.recordingWebcamFadeIntensityRaw.reset(); },
         [](const AppSettings& s) { EXPECT_EQ(s.recordingWebcamFadeIntensityRaw, 40); }},
        {"padding above the maximum",
         [](AppSettings& s) { s.recordingFramePaddingRaw = 0.5; },
         [](const AppSettings& s) { EXPECT_EQ(s.recordingFramePaddingRaw, 0.18); }},
        {"negative padding",
         [](AppSettings& s) { s.recordingFramePaddingRaw = -0.2; },
         [](const AppSettings& s) { EXPECT_EQ(s.recordingFramePaddingRaw, 0.0); }},
        {"absent padding stays absent",
         [](AppSettings& s) { s.recordingFramePaddingRaw.reset(); },
         [](const AppSettings& s) {
             // Unlike the fade intensity, absent padding is not filled in. The stored value stays
             // empty and recordingFrameStyle() supplies 0.06 when the style is derived.
             EXPECT_EQ(s.recordingFramePaddingRaw, std::nullopt);
             EXPECT_EQ(s.recordingFrameStyle().padding, 0.06);
         }},
        {"unknown qualities",
         [](AppSettings& s) { s.recordingVideoQuality = "ultra"; s.recordingWebcamQuality = "8k"; },
         [](const AppSettings& s) { EXPECT_EQ(s.recordingVideoQuality, "highest"); EXPECT_EQ(s.recordingWebcamQuality, "1080p"); }},
        {"incomplete team keys are dropped, complete ones kept untrimmed",
         [](AppSettings& s) { s.teamWorkspaceKeys = {{"team1", " key1 "}, {"", "key2"}, {"team3", ""}}; },
         [](const AppSettings& s) { EXPECT_EQ(s.teamWorkspaceKeys, (std::map<std::string, std::string>{{"team1", " key1 "}})); }},
        {"other fields are copied unchanged",
         [](AppSettings& s) {
             s.dashboardKey = "k";
             s.skipIntentPickerRaw = true;
             s.recordingFrameBackground = FrameBackground::desktop();
             // Both values would be replaced at the top level, since the position is unknown and 1
             // lies below the minimum of 88. Inside a preset they must pass through untouched.
             s.windowRecordingPreset = WindowRecordingPreset{RecordingOptions{.webcamPosition = "nowhere", .webcamSize = 1}};
         },
         [](const AppSettings& s) {
             EXPECT_EQ(s.dashboardKey, "k");
             EXPECT_EQ(s.skipIntentPickerRaw, true);
             EXPECT_EQ(s.recordingFrameBackground, FrameBackground::desktop());
             EXPECT_EQ(s.windowRecordingPreset->options.webcamPosition, "nowhere");  // not normalised
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting afresh keeps one row's edits from reaching the next.
        AppSettings s = factory();
        c.change(s);
        // The result is a separate value, so the rules are judged on it and not on the edited
        // input.
        const AppSettings once = s.normalized(kFolders);
        c.check(once);
        // Normalising must reach a stable result in one pass. This catches a rule whose output
        // another rule would change on the next run, for instance a redirected screenshot folder
        // that the save folder had not yet followed.
        EXPECT_EQ(once.normalized(kFolders), once) << "normalising twice changed something";
    }
}

TEST(AppSettings, RedirectingProtectedFolders) {
    const std::string fallback = "/fallback";
    // The test is made on the cleaned-up path but the answer is the original text.
    // "/home/u/other/../Documents/x" resolves to "/home/u/Documents/x" and is redirected, while an
    // accepted folder keeps its "./" and trailing slash. Matching goes by whole path components,
    // so sharing the prefix "Desktop" is not enough.
    const std::pair<std::string, std::string> cases[] = {
        {"~/Desktop", fallback},
        {"/home/u/Desktop", fallback},
        {"/home/u/Desktop/", fallback},
        {"/home/u/Desktop/shots/2025", fallback},
        {"/home/u/./Downloads", fallback},
        {"/home/u/other/../Documents/x", fallback},
        {"/home/u/DesktopShots", "/home/u/DesktopShots"},     // only "Desktop" or "Desktop/…"
        {"/home/u/desktop", "/home/u/desktop"},               // case-sensitive
        {"~/Movies/./clips/", "~/Movies/./clips/"},           // returned exactly as written
        {"/home/u", "/home/u"},
    };
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ(AppSettings::redirectingProtectedFolder(folder, fallback, "/home/u"), expected) << folder;
}

TEST(AppSettings, StandardizedPath) {
    // A lone tilde stands for the home folder passed in, not for the one of the process.
    EXPECT_EQ(standardizedPath("~", "/home/u"), "/home/u");
    // The tilde expands first, then "." is dropped, "b/.." cancels out and the trailing slash
    // goes.
    EXPECT_EQ(standardizedPath("~/a/./b/../c/", "/home/u"), "/home/u/a/c");
    // A ".." at the root has nothing above it and disappears; the doubled slash collapses.
    EXPECT_EQ(standardizedPath("/../a//b", "/home/u"), "/a/b");
    // A tilde followed by a name is not the current user's home, so it is left alone.
    EXPECT_EQ(standardizedPath("~other/x", "/home/u"), "~other/x");
    // In a relative path a leading ".." has no component to cancel and must be kept, or the path
    // would point elsewhere.
    EXPECT_EQ(standardizedPath("../x", "/home/u"), "../x");
}

TEST(AppSettings, DerivedFrameStyle) {
    AppSettings s = factory();
    // The style is a value computed at the time of the call, so it has to be fetched again after
    // the settings change.
    FrameStyle style = s.recordingFrameStyle();
    EXPECT_FALSE(style.enabled);
    EXPECT_EQ(style.background, FrameBackground::gradient("aurora"));
    EXPECT_EQ(style.padding, 0.06);
    EXPECT_EQ(style.cornerRadius, 0.025);
    EXPECT_TRUE(style.shadow);
    EXPECT_EQ(style.layout, FrameLayout::centered);
    EXPECT_EQ(style.scale, 1.0);

    s.recordingFrameEnabledRaw = true;
    s.recordingFrameBackground = FrameBackground::solid("#000000");
    // The limit matches the one normalized() uses, so 0.9 becomes 0.18 by either route.
    s.recordingFramePaddingRaw = 0.9;  // not normalised: still clamped here
    style = s.recordingFrameStyle();
    EXPECT_TRUE(style.enabled);
    EXPECT_EQ(style.background, FrameBackground::solid("#000000"));
    EXPECT_EQ(style.padding, 0.18);
}

TEST(AppSettings, RecordingOptionsFromSettings) {
    AppSettings s = factory();
    // These settings are passed on without normalising, so the conversion must repair them itself:
    // the empty microphone id becomes "default", the unknown shape "circle" and 250 is cut to 100.
    s.recordingMicrophoneDeviceId = "";
    s.recordingWebcamShape = "weird";
    s.recordingWebcamFadeIntensityRaw = 250;
    s.recordingSystemAudioEnabled = true;
    s.recordingVideoQuality = "compact";
    RecordingOptions o = RecordingOptions::from(s, RecordingSourceKind::app);
    EXPECT_EQ(o.sourceKind, RecordingSourceKind::app);
    // The conversion is given a source kind but no window, so the id stays unset even for kinds
    // that concern windows.
    EXPECT_EQ(o.windowID, std::nullopt);
    EXPECT_TRUE(o.systemAudioEnabled);
    EXPECT_EQ(o.microphoneDeviceId, "default");
    EXPECT_EQ(o.webcamShape, "circle");
    EXPECT_EQ(o.webcamFadeIntensityRaw, 100);
    EXPECT_EQ(o.frameStyle, std::nullopt);
    // With the frame switched off the key is left out of the JSON altogether, not written as null.
    EXPECT_FALSE(json::encodeValue(o).contains("frameStyle"));
    EXPECT_EQ(o.videoQuality, "compact");
    EXPECT_FALSE(o.compressionEnabled);
    // The amount keeps its value of 50 although compression is off; the two fields are
    // independent.
    EXPECT_EQ(o.compressionAmount, 50);
    EXPECT_TRUE(o.transcriptionEnabled);
    EXPECT_EQ(o.mouseClicksEnabledRaw, std::nullopt);

    // The lower limit and the absent case give the same 0 and 40 as normalized() does.
    s.recordingWebcamFadeIntensityRaw = -5;
    EXPECT_EQ(RecordingOptions::from(s, RecordingSourceKind::screen).webcamFadeIntensityRaw, 0);
    s.recordingWebcamFadeIntensityRaw.reset();
    EXPECT_EQ(RecordingOptions::from(s, RecordingSourceKind::screen).webcamFadeIntensityRaw, 40);

    // Switching the frame on is what makes a style appear in the options.
    s.recordingFrameEnabledRaw = true;
    s.recordingWebcamShape = "screen-side-fade";
    o = RecordingOptions::from(s, RecordingSourceKind::window);
    ASSERT_TRUE(o.frameStyle.has_value());
    // Comparing with recordingFrameStyle() keeps the options tied to that one derivation,
    // including its limits and fallbacks.
    EXPECT_EQ(*o.frameStyle, s.recordingFrameStyle());
    EXPECT_EQ(o.webcamShape, "screen-side-fade");
}

TEST(AppSettings, JsonRoundTripAndRequiredKeys) {
    // The map and the image background are set after normalising, so the round trip covers a
    // nested object and a background that carries its own data.
    AppSettings s = factory().normalized(kFolders);
    s.teamWorkspaceKeys = {{"t", "k"}};
    s.recordingFrameBackground = FrameBackground::image("/p.png");
    const json::Json j = json::encodeValue(s);
    // Unset optional fields are omitted, and decoding must read a missing key back as unset for
    // the equality below to hold.
    EXPECT_FALSE(j.contains("windowRecordingPreset"));
    EXPECT_FALSE(j.contains("skipIntentPickerRaw"));
    EXPECT_EQ(json::decode<AppSettings>(j), s);

    // Works on a copy with one required key removed. An unknown quality can be repaired by
    // normalized(), but a missing one must make decoding throw instead of quietly taking a
    // default.
    json::Json missing = j;
    missing.erase("recordingWebcamQuality");
    EXPECT_THROW(json::decode<AppSettings>(missing), json::DecodeError);
}
