// The settings window's rules as tables: button widths, shortcut text with the store's own
// normalisation, pop-up items and their selection, the phone-microphone fold, default sharing,
// the caption's display and the account and recent-captures texts.
#include "app/home/SettingsRules.h"

#include "app/core/AppSettings.h"
#include "app/core/VideoQualityPresets.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <limits>

namespace brimlark {
namespace {

// Each expected width is the larger of 78 and 8 per character plus 28: "Open" gives 4 * 8 + 28 =
// 60 and so 78, while "Choose…" gives 7 * 8 + 28 = 84. The floor hides how the emoji in the last
// row is counted, since five or six characters both stay below 78. Seven emoji in a row do show
// it: 84 when each counts once, 140 when each counts as two UTF-16 halves.
TEST(SettingsRules, ButtonMinimumWidthGrowsWithTheTitleAboveAFloor) {
    struct Case {
        QString title;
        int width;
    };
    for (const Case& c : {Case{"", 78}, Case{"Open", 78}, Case{"Choose…", 84}, Case{"Sign out", 92},
                          Case{"Open Cloud Library ↗", 188}, Case{QString::fromUtf8("\xF0\x9F\x93\x81 Dir"), 78}}) {
        EXPECT_EQ(settingsButtonMinimumWidth(c.title), c.width) << c.title.toStdString();
    }
    // A character outside the basic plane counts once, not as two halves.
    EXPECT_EQ(settingsButtonMinimumWidth(QString::fromUtf8("\xF0\x9F\x93\x81").repeated(7)), 8 * 7 + 28);
}

// The typed text goes through shortcutToStore and then through normalized(), and only the joint
// result is checked, so either step may do the trimming. Text with nothing but white space ends
// like empty text, as the stop shortcut's default. The 500-character row shows that length is not
// cut either.
TEST(SettingsRules, ShortcutTextIsTrimmedAndEmptyFallsBackToItsDefaultOnSave) {
    const UserFolders folders{"/home/u", "/home/u/Pictures", "/home/u/.local/share"};
    struct Case {
        QString typed;
        std::string stored;  // after the store's normalisation
    };
    for (const Case& c : {Case{"CommandOrControl+Shift+5", "CommandOrControl+Shift+5"},
                          Case{"  Alt+F1 \n", "Alt+F1"},
                          Case{"\t\r\n ", "CommandOrControl+Shift+8"},
                          Case{"", "CommandOrControl+Shift+8"},
                          // Not checked: kept as typed, the hot-key registration refuses it.
                          Case{"Ctrl+\x01+nonsense", "Ctrl+\x01+nonsense"},
                          Case{QString(500, 'x'), std::string(500, 'x')}}) {
        // Fresh defaults for each row keep one row's shortcut from reaching the next.
        AppSettings settings = AppSettings::defaults(folders);
        settings.recordingStopShortcut = shortcutToStore(c.typed);
        EXPECT_EQ(settings.normalized(folders).recordingStopShortcut, c.stored) << c.typed.toStdString();
    }
}

// "b" is both the value of item 0 and the title of item 1, and the expected 0 proves that values
// are tried first. "Gamma" has no value and is found by its title. An unknown or empty text gives
// no index, which differs from index 0: the caller can tell that nothing matched.
TEST(SettingsRules, PopupSelectsByValueThenByTitleElseLeavesTheSelection) {
    const std::vector<SettingsPopupItem> items{{"Alpha", "b", {}}, {"b", "c", {}}, {"Gamma", std::nullopt, {}}};
    struct Case {
        std::string stored;
        std::optional<int> index;
    };
    for (const Case& c : {Case{"b", 0}, Case{"c", 1}, Case{"Gamma", 2}, Case{"unknown", std::nullopt},
                          Case{"", std::nullopt}}) {
        EXPECT_EQ(popupIndexFor(items, c.stored), c.index) << c.stored;
    }
}

TEST(SettingsRules, QualityItemsStandForTheStoredValues) {
    const auto video = videoQualityItems();
    // The sizes have to agree before video[2] is read, so a mismatch ends the test here.
    ASSERT_EQ(video.size(), VideoQualityPresets::all.size());
    EXPECT_EQ(video[2], (SettingsPopupItem{"Balanced · up to 1080p · 30 fps", "balanced", {}}));
    // Every value the store keeps to has an item, so a stored value is always shown.
    for (std::string_view quality : kVideoQualities) EXPECT_TRUE(popupIndexFor(video, std::string(quality)));
    for (std::string_view quality : kWebcamQualities)
        EXPECT_TRUE(popupIndexFor(webcamQualityItems(), std::string(quality))) << quality;
    // The position is pinned as well as the match, so reordering the presets breaks this line and
    // the one for video[2].
    EXPECT_EQ(popupIndexFor(video, "compact"), 3);
    EXPECT_EQ(popupIndexFor(video, "ultra"), std::nullopt);
}

// A device gets the phone symbol when its name or its id contains one of the known words after
// folding. "bluez.CONTINUITY" matches through the id alone, and the full-width "Ｉｐａｄ" is folded to
// plain letters. Spaces are not folded away, so "i pad" stays an ordinary microphone, as does a
// device with empty name and id.
TEST(SettingsRules, PhonesAndTabletsLentAsMicrophonesAreFoldedForCaseAndAccents) {
    // Rows give the name first and the id second, the reverse of the order AudioDevice is filled
    // in below.
    struct Case {
        std::string name;
        std::string id;
        const char* symbol;
    };
    for (const Case& c : {Case{"IPAD", "alsa_input.1", "iphone"}, Case{"Continuïty Mic", "x", "iphone"},
                          Case{"Desk mic", "bluez.CONTINUITY", "iphone"}, Case{"My iPhone", "x", "iphone"},
                          Case{"iPod touch", "x", "iphone"}, Case{"Ｉｐａｄ", "x", "iphone"},
                          Case{"Built-in Audio", "alsa_input.pci", "mic.fill"}, Case{"", "", "mic.fill"},
                          Case{"i pad", "x", "mic.fill"}}) {
        // Item 0 is the "default" entry, so the single device passed in is item 1.
        EXPECT_EQ(microphoneItems({{c.id, c.name, false}}).at(1).symbol, QString::fromLatin1(c.symbol))
            << c.name << " " << c.id;
    }
}

// Devices keep the order they were given after the leading "default" item, and the title is the
// plain name even when two are equal. Only the value separates them, so a selection has to be
// stored and looked up by id, never by title.
TEST(SettingsRules, MicrophonesWithTheSameNameStayTwoItemsToldApartById) {
    const std::vector<AudioDevice> devices{{"usb.1", "USB Mic", false}, {"usb.2", "USB Mic", true}};
    const auto items = microphoneItems(devices);
    ASSERT_EQ(items.size(), 3u);
    // The "default" item carries no value, so the stored word "default" can only match its title.
    EXPECT_EQ(items[0], (SettingsPopupItem{"default", std::nullopt, "mic.fill"}));
    EXPECT_EQ(items[1].value, "usb.1");
    EXPECT_EQ(items[2].value, "usb.2");
    EXPECT_EQ(items[2].title, "USB Mic");

    struct Case {
        std::string stored;
        std::optional<int> index;
    };
    // An empty stored id means "default" here, whereas popupIndexFor finds nothing for empty text.
    // The id of a device that is no longer listed gives no index instead of quietly showing
    // "default".
    for (const Case& c : {Case{"default", 0}, Case{"", 0}, Case{"usb.2", 2}, Case{"usb.1", 1},
                          Case{"gone.3", std::nullopt}}) {
        EXPECT_EQ(microphoneIndexFor(items, c.stored), c.index) << c.stored;
    }
    // A helper that answered nothing still leaves "default" to choose.
    EXPECT_EQ(microphoneItems({}).size(), 1u);
    // With "default" as the only item, a stored id still finds nothing.
    EXPECT_EQ(microphoneIndexFor(microphoneItems({}), "usb.1"), std::nullopt);
}

// Two items are the normal list. "public" and "team" appear as a third item only while they are
// the stored value, so an existing setting can be shown without being offered otherwise. An
// unknown value adds no item and is shown as private, the narrowest choice.
TEST(SettingsRules, DefaultSharingShowsTheStoredVisibility) {
    struct Case {
        std::string stored;
        int count;
        QString shown;
    };
    for (const Case& c : {Case{"unlisted", 2, "Anyone with the link"}, Case{"private", 2, "Only me (private)"},
                          Case{"public", 3, "Public"}, Case{"team", 3, "Team"}, Case{"bogus", 2, "Only me (private)"}}) {
        const auto items = defaultSharingItems(c.stored);
        EXPECT_EQ(static_cast<int>(items.size()), c.count) << c.stored;
        // The index is used without a check, so defaultSharingIndexFor has to return a valid one
        // for unknown values too, unlike popupIndexFor.
        EXPECT_EQ(items[defaultSharingIndexFor(items, c.stored)].title, c.shown) << c.stored;
    }
}

// Starting from a target that has a team id makes the clearing visible: leaving "team" must not
// carry "t-42" along with another visibility. An item without a value counts as private, again
// with the id emptied.
TEST(SettingsRules, ChoosingASharingItemKeepsATeamIdOnlyForTeam) {
    const UploadTarget team{"team", "t-42"};
    struct Case {
        std::optional<std::string> chosen;
        UploadTarget after;
    };
    for (const Case& c : {Case{"private", {"private", ""}}, Case{"unlisted", {"unlisted", ""}},
                          Case{"team", {"team", "t-42"}}, Case{std::nullopt, {"private", ""}}}) {
        EXPECT_EQ(uploadTargetAfterChoice(team, c.chosen), c.after) << c.chosen.value_or("(none)");
    }
}

// 1366 * 1.25 is 1707.5 and becomes 1707, which rules out rounding up. A missing display, a zero
// ratio, a negative or non-finite side, or one too large for a pixel count such as 1e300 gives
// 3456 × 2234. The fallback replaces both sides at once: with a NaN width the usable height of
// 1080 is dropped too. The first row equals the fallback, so the second and third rows are the
// ones that prove the multiplication.
TEST(SettingsRules, CaptionDisplayIsPointsTimesRatioTruncatedWithAFallback) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<CaptionDisplay> display;
        PixelSize pixels;
    };
    for (const Case& c : {Case{CaptionDisplay{1728, 1117, 2}, {3456, 2234}},
                          Case{CaptionDisplay{1366, 768, 1.25}, {1707, 960}},
                          Case{CaptionDisplay{1920, 1080, 1}, {1920, 1080}},
                          Case{std::nullopt, {3456, 2234}},
                          Case{CaptionDisplay{1920, 1080, 0}, {3456, 2234}},
                          Case{CaptionDisplay{nan, 1080, 1}, {3456, 2234}},
                          Case{CaptionDisplay{1920, inf, 1}, {3456, 2234}},
                          Case{CaptionDisplay{1e300, 1080, 1}, {3456, 2234}},
                          Case{CaptionDisplay{-1920, 1080, 1}, {3456, 2234}}}) {
        EXPECT_EQ(captionPixelSize(c.display), c.pixels)
            << (c.display ? c.display->width : -1) << "x" << (c.display ? c.display->height : -1);
    }
    // The injected 1728 × 1117 × 2 display gives the "balanced" caption for 3456 × 2234 pixels.
    const PixelSize pixels = captionPixelSize(CaptionDisplay{1728, 1117, 2});
    EXPECT_EQ(VideoQualityPresets::caption("balanced", pixels.width, pixels.height),
              VideoQualityPresets::caption("balanced", 3456, 2234));
}

TEST(SettingsRules, AccountStatusNamesTheAccountAndProvider) {
    CloudAuthSession session;
    session.email = "ann@example.com";
    session.provider = CloudAuthProvider::github;
    EXPECT_EQ(accountStatusText(session), "ann@example.com\nSigned in with GitHub.");
    // An empty address is replaced by a general account name, so the first line of the text is not
    // left blank.
    session.email.clear();
    session.provider = CloudAuthProvider::apple;
    EXPECT_EQ(accountStatusText(session), "Brimlark account\nSigned in with Apple.");
    EXPECT_EQ(accountStatusText(std::nullopt),
              "Not signed in.\nCapture, record, copy, and export stay available. Sign in only when you upload.");
}

// Twelve captures go in and c0 to c9 come out, so the cut is made at the end and nothing is
// sorted. Alternating kinds show that the label follows each capture's own kind: c9 is odd and
// therefore a recording.
TEST(SettingsRules, RecentCapturesListsTheFirstTenInTheGivenOrder) {
    EXPECT_EQ(recentCapturesText({}), "No recent captures yet.");
    std::vector<Capture> captures(12);
    for (int i = 0; i < 12; ++i) {
        captures[i].fileName = "c" + std::to_string(i) + ".png";
        captures[i].kind = i % 2 ? CaptureKind::recording : CaptureKind::screenshot;
    }
    const QStringList lines = recentCapturesText(captures).split('\n');
    // Exactly ten parts also means no heading and no trailing newline, which would add an
    // eleventh, empty part.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines.first(), "Screenshot: c0.png");
    EXPECT_EQ(lines[1], "Recording: c1.png");
    EXPECT_EQ(lines.last(), "Recording: c9.png");
}

} // namespace
} // namespace brimlark
