// The post-capture cards' texts and tables, without a window: durations, dates, sizes and names, the
// upload states of both cards, the chip's overlay from one refresh to the next, the upload menu and
// the copy chip's answers.
#include "app/recording-surfaces/CaptureCardRules.h"
#include "app/recording-surfaces/PreviewCard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

using namespace brimlark;

namespace {

TEST(CaptureCardRules, DurationsRoundToWholeSecondsBeforeTheFormatIsChosen) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"},       {0.4, "0:00"},       {0.5, "0:01"},      {59.4, "0:59"},
                 {59.5, "1:00"},    {61, "1:01"},        {599.5, "10:00"},   {3599.4, "59:59"},
                 {3599.6, "1:00:00"}, {3600, "1:00:00"}, {3725, "1:02:05"},  {36000 * 3 + 1, "30:00:01"}};
    for (const auto& c : cases) {
        // The result is optional, so the ASSERT has to come before the dereference; an EXPECT
        // would go on and read an empty value.
        const auto text = formatDuration(c.seconds);
        ASSERT_TRUE(text) << c.seconds;
        EXPECT_EQ(text->toStdString(), c.text) << c.seconds;
    }
    // The tile keeps its dash for what no file can last.
    for (const double bad : {-0.1, std::nan(""), std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_FALSE(formatDuration(bad)) << bad;
}

// Both "now" and the zone are passed in, so the expected texts don't depend on the machine's clock
// or settings.
TEST(CaptureCardRules, DatesSayTodayYesterdayOrTheDayInTheLocaleAndZone) {
    using namespace std::chrono;
    const QTimeZone utc(QByteArrayLiteral("UTC"));
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // 2025-01-31 16:05 UTC is "now".
    const Date now = sys_days{year{2025} / January / 31} + hours(16) + minutes(5);
    // Days are counted by calendar date, not by 24-hour spans: midnight on the 30th lies 40 hours
    // and 5 minutes before "now" and is still "Yesterday", while 9:30 on the 29th already gets its
    // date. The year is left out even when it differs, as the December 2024 row shows.
    const struct {
        Date created;
        const char* text;
    } cases[] = {
        {now, "Today, 4:05 PM"},
        {sys_days{year{2025} / January / 31} + minutes(1), "Today, 12:01 AM"},
        {sys_days{year{2025} / January / 30} + hours(23) + minutes(59), "Yesterday, 11:59 PM"},
        {sys_days{year{2025} / January / 30}, "Yesterday, 12:00 AM"},
        {sys_days{year{2025} / January / 29} + hours(9) + minutes(30), "Jan 29, 9:30 AM"},
        {sys_days{year{2024} / December / 3} + hours(13), "Dec 3, 1:00 PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(captureDateText(c.created, now, english, utc).toStdString(), c.text);

    // The day is decided where the user is: 23:30 UTC on the 30th is already the 31st in Berlin.
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    // Berlin is one hour ahead of UTC in January, so this instant is 00:30 on the 31st there.
    // "now" is 17:05 on that same day, which makes it "Today"; in UTC the same instant would be
    // "Yesterday".
    const Date lateEvening = sys_days{year{2025} / January / 30} + hours(23) + minutes(30);
    EXPECT_EQ(captureDateText(lateEvening, now, english, berlin).toStdString(), "Today, 12:30 AM");
    // And in the user's language: German months and a 24-hour clock.
    const QLocale german(QLocale::German, QLocale::Germany);
    // The locale changes the month's name and the clock, but the order stays month, then day, in
    // German too.
    EXPECT_EQ(captureDateText(sys_days{year{2024} / December / 3} + hours(13), now, german, utc).toStdString(),
              "Dez. 3, 13:00");
}

// The units step by 1000, not 1024. Zero and negative sizes give an empty text, and a size of at
// least one byte never shows less than "1 KB", so 499 bytes don't round down to nothing.
TEST(CaptureCardRules, SizesCountInThousands) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The unit is chosen after rounding, so no text reads "1,000 KB" or "1000.0 MB": 999,499 bytes
    // round to 999 KB, but 999,500 would round to 1000 KB and become "1.0 MB". Likewise
    // 999,950,000 bytes would be 1000.0 MB and become "1.00 GB". KB has no decimals, MB one and GB
    // two; GB is the largest unit, so bigger sizes keep growing with the locale's digit grouping.
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {{-5, ""},
                 {0, ""},
                 {1, "1 KB"},
                 {499, "1 KB"},
                 {1'499, "1 KB"},
                 {1'500, "2 KB"},
                 {512'000, "512 KB"},
                 {999'499, "999 KB"},
                 {999'500, "1.0 MB"},
                 {12'345'678, "12.3 MB"},
                 {999'949'999, "999.9 MB"},
                 {999'950'000, "1.00 GB"},
                 {1'250'000'000, "1.25 GB"},
                 {2'000'000'000'000, "2,000.00 GB"}};
    for (const auto& c : cases) EXPECT_EQ(captureSizeText(c.bytes, english).toStdString(), c.text) << c.bytes;
    EXPECT_EQ(captureSizeText(12'345'678, QLocale(QLocale::German, QLocale::Germany)).toStdString(), "12,3 MB");
}

// Only the last point counts, so "take.final.v2.mov" keeps its inner points, and a name without a
// point comes back whole. Markup in a file name passes through unchanged, neither stripped nor
// escaped.
TEST(CaptureCardRules, TheNameEndsBeforeItsLastPoint) {
    const struct {
        const char* fileName;
        const char* name;
    } cases[] = {{"Brimlark-Recording-2025-01-31.mp4", "Brimlark-Recording-2025-01-31"},
                 {"take.final.v2.mov", "take.final.v2"},
                 {"README", "README"},
                 {"trailing.", "trailing"},
                 {"", ""},
                 {"<b>bold</b>.mp4", "<b>bold</b>"}};
    for (const auto& c : cases) EXPECT_EQ(captureDisplayName(c.fileName).toStdString(), c.name) << c.fileName;
}

// Status strings go through uploadStateOf first. An empty or unknown one gets the idle look, so a
// status this build doesn't know still leaves a usable button. Both flags are set for "uploading"
// alone.
TEST(CaptureCardRules, TheCompleteCardsUploadButtonFollowsTheStatus) {
    const struct {
        const char* status;
        CompleteCardUploadLook look;
    } cases[] = {{"uploading", {"Uploading…", true, true}},
                 {"uploaded", {"Uploaded · link copied", false, false}},
                 {"failed", {"Retry upload", false, false}},
                 {"idle", {"Upload to cloud", false, false}},
                 {"", {"Upload to cloud", false, false}},
                 {"queued-by-a-newer-version", {"Upload to cloud", false, false}}};
    for (const auto& c : cases) EXPECT_EQ(completeCardUploadLook(uploadStateOf(c.status)), c.look) << c.status;
}

TEST(CaptureCardRules, TheUploadChipFollowsTheStatusAndPopsOnlyAfterUploading) {
    // `last` is the status at the previous refresh. The completion overlay needs the step from
    // "uploading" to "uploaded"; the same status with an empty `last` or with "uploaded" again
    // stays quiet. The link decides only the wording: without one there is nothing to copy, so the
    // chip says "Uploaded".
    const struct {
        const char* status;
        const char* link;
        const char* last;
        UploadChipLook look;
    } cases[] = {
        {"idle", "", "", {"Upload to cloud", "icloud.and.arrow.up", UploadOverlay::hidden}},
        {"mystery", "", "uploading", {"Upload to cloud", "icloud.and.arrow.up", UploadOverlay::hidden}},
        {"uploading", "", "idle", {"Uploading…", "arrow.triangle.2.circlepath.icloud", UploadOverlay::spinner}},
        {"uploaded", "https://x/s/1", "uploading", {"Copy share link", "checkmark.icloud", UploadOverlay::completion}},
        {"uploaded", "", "uploading", {"Uploaded", "checkmark.icloud", UploadOverlay::completion}},
        // Already uploaded when the card opened, or a second update: no pop.
        {"uploaded", "https://x/s/1", "", {"Copy share link", "checkmark.icloud", UploadOverlay::hidden}},
        {"uploaded", "https://x/s/1", "uploaded", {"Copy share link", "checkmark.icloud", UploadOverlay::hidden}},
        {"failed", "", "uploading", {"Retry upload", "exclamationmark.icloud", UploadOverlay::hidden}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uploadChipLook(c.status, c.link, c.last), c.look) << c.status << " after " << c.last;
}

// Flattens the top level of a menu for comparison. Separators become "---" whatever their title,
// and submenu entries are not included, so the Visibility choices have to be checked through
// `children`.
std::vector<std::string> titles(const std::vector<UploadMenuItem>& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.separator ? "---" : item.title.toStdString());
    return names;
}

TEST(CaptureCardRules, TheUploadMenuOffersTheLinkAndVisibilityOnlyOnceUploaded) {
    Capture entry;
    entry.uploadStatus = "idle";
    const std::vector<std::string> plain{"Upload to cloud", "---", "Send to", "Slack  (Coming soon)",
                                         "Jira  (Coming soon)", "Linear  (Coming soon)"};
    EXPECT_EQ(titles(uploadMenu(&entry, true, true)), plain);
    EXPECT_EQ(titles(uploadMenu(nullptr, true, true)), plain) << "a capture gone from the recents";
    // The status alone is not enough: shareUrl is still empty here, so the menu stays the same as
    // for a capture that was not uploaded.
    entry.uploadStatus = "uploaded";
    EXPECT_EQ(titles(uploadMenu(&entry, true, true)), plain) << "uploaded without a link";

    entry.shareUrl = "https://share.example/s/abc";
    const auto menu = uploadMenu(&entry, true, true);
    // This order fixes the indices used below: 0 uploads, 1 copies the link, 2 is Visibility, 3
    // the separator, 4 the "Send to" caption and 5 to 7 the destinations. A new entry above them
    // shifts those indices.
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Upload to cloud", "Copy share link", "Visibility", "---",
                                                      "Send to", "Slack  (Coming soon)", "Jira  (Coming soon)",
                                                      "Linear  (Coming soon)"}));
    // The future destinations and their caption never take a click.
    for (std::size_t i = 4; i < menu.size(); ++i) EXPECT_FALSE(menu[i].enabled) << menu[i].title.toStdString();
    EXPECT_EQ(menu[5].symbol, "bubble.left.and.bubble.right.fill");
    EXPECT_TRUE(menu[4].symbol.isEmpty());

    // The check mark sits on the share's visibility; none set counts as "unlisted".
    const struct {
        const char* visibility;
        bool anyone, onlyMe;
    } checks[] = {{"", true, false}, {"unlisted", true, false}, {"private", false, true}, {"team", false, false}};
    for (const auto& c : checks) {
        entry.shareVisibility = c.visibility;
        const auto& submenu = uploadMenu(&entry, true, true)[2].children;
        ASSERT_EQ(submenu.size(), 2u);
        EXPECT_EQ(submenu[0].value, "unlisted");
        EXPECT_EQ(submenu[1].value, "private");
        EXPECT_EQ(submenu[0].checked, c.anyone) << c.visibility;
        EXPECT_EQ(submenu[1].checked, c.onlyMe) << c.visibility;
    }
}

// With both capability flags false an idle capture can't be uploaded, so the first entry is
// disabled. Once a link exists, the first two entries only copy it and need neither capability,
// while changing the visibility still does.
TEST(CaptureCardRules, WhatThisBuildCannotDoIsShownDisabledButACopyableLinkStaysUsable) {
    Capture entry;
    entry.uploadStatus = "idle";
    EXPECT_FALSE(uploadMenu(&entry, false, false)[0].enabled);
    entry.uploadStatus = "uploaded";
    entry.shareUrl = "https://share.example/s/abc";
    const auto menu = uploadMenu(&entry, false, false);
    EXPECT_TRUE(menu[0].enabled) << "Upload to cloud copies the link";
    EXPECT_TRUE(menu[1].enabled);
    for (const auto& item : menu[2].children) EXPECT_FALSE(item.enabled) << item.title.toStdString();
}

TEST(CaptureCardRules, TheCopyChipAnswersForEachKind) {
    // The optional result has three states: empty before a copy, true after one that worked and
    // false after one that failed. The symbol follows the result alone; the kind changes only the
    // tool tip's wording.
    const struct {
        CaptureKind kind;
        std::optional<bool> result;
        CopyChipLook look;
    } cases[] = {
        {CaptureKind::screenshot, std::nullopt, {"doc.on.doc", "Copy screenshot"}},
        {CaptureKind::screenshot, true, {"checkmark", "Screenshot copied"}},
        {CaptureKind::screenshot, false, {"exclamationmark.triangle", "Could not copy screenshot"}},
        {CaptureKind::recording, std::nullopt, {"doc.on.doc", "Copy recording file"}},
        {CaptureKind::recording, true, {"checkmark", "Recording file copied"}},
        {CaptureKind::recording, false, {"exclamationmark.triangle", "Could not copy recording file"}},
    };
    for (const auto& c : cases) EXPECT_EQ(copyChipLook(c.kind, c.result), c.look) << c.look.toolTip.toStdString();
}

TEST(CaptureCardRules, TheCheckmarkSpringOvershootsAndSettles) {
    // The start is compared exactly, so the checkmark begins at zero scale without a first-frame
    // jump.
    EXPECT_EQ(checkmarkSpring(0), 0);
    double highest = 0;
    // Sampling every 5 ms finds the peak without knowing when it comes; for a spring of 0.5 to 1.5
    // s that is about 100 to 300 samples.
    for (double t = 0; t <= checkmarkSpringSeconds(); t += 0.005) highest = std::max(highest, checkmarkSpring(t));
    EXPECT_GT(highest, 1.1) << "a light, springy pop";
    // An animation that stops at this time is at most 0.002 away from its final value of 1, so
    // setting the end value then causes no visible jump.
    EXPECT_NEAR(checkmarkSpring(checkmarkSpringSeconds()), 1.0, 0.002);
    EXPECT_GT(checkmarkSpringSeconds(), 0.5);
    EXPECT_LT(checkmarkSpringSeconds(), 1.5);
}

} // namespace
