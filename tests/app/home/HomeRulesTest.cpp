// The home window's rules as tables: the library grid, counts and empty states, movie lengths,
// greetings and their names, the account tile's title, the start card's ring, the recent list,
// subtitles and placeholder letters.
#include "app/home/HomeRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brimlark {
namespace {

using namespace std::chrono_literals;

// The creation time is a plain count of seconds, so tests can order captures with small numbers
// such as 10 and 20. The path is made up and need not exist.
Capture namedCapture(const std::string& name, std::int64_t createdSeconds, CaptureKind kind = CaptureKind::screenshot) {
    Capture made;
    made.kind = kind;
    made.fileName = name;
    made.path = "/captures/" + name;
    made.createdAt = Date(std::chrono::seconds(createdSeconds));
    return made;
}

TEST(HomeRules, GridColumnsAndCardWidths) {
    struct Case {
        double width;
        int columns;
        double cardWidth;
    };
    // Cards are at least 240 wide with gaps of 18, and a column is added once it fits: 2 × 240 +
    // 18 = 498 and 3 × 240 + 2 × 18 = 756. Spare width is shared out, so 755 gives (755 − 18) / 2
    // = 368.5. Under 240 there is still one column, as narrow as the space.
    for (const Case& c : {Case{257, 1, 257}, Case{497, 1, 497}, Case{498, 2, 240}, Case{755, 2, 368.5},
                          Case{756, 3, 240}, Case{100, 1, 100}}) {
        const auto layout = cardGridLayout(c.width, 3);
        ASSERT_TRUE(layout) << c.width;
        EXPECT_EQ(layout->columns, c.columns) << c.width;
        EXPECT_DOUBLE_EQ(layout->cardWidth, c.cardWidth) << c.width;
    }
}

TEST(HomeRules, GridRowsFillLeftToRightAndSetTheHeight) {
    const auto five = cardGridLayout(498, 5);
    ASSERT_TRUE(five);
    EXPECT_DOUBLE_EQ(five->height, 636);  // three rows of 200 with two gaps of 18
    EXPECT_EQ(five->frames.size(), 5u);
    // The second card starts one card and one gap along: 240 + 18 = 258.
    EXPECT_EQ(five->frames[1], QRectF(258, 0, 240, 200));
    // Index 4 is the first card of the third row, so its top is 2 × (200 + 18) = 436.
    EXPECT_EQ(five->frames[4], QRectF(0, 436, 240, 200));
    EXPECT_DOUBLE_EQ(cardGridLayout(498, 1)->height, 200);
    // Nothing to lay out: the grid keeps its frames and height.
    EXPECT_FALSE(cardGridLayout(0, 5));
    EXPECT_FALSE(cardGridLayout(-3, 5));
    // NaN compares false with any number, so a test for a width of zero or less does not catch it
    // by itself.
    EXPECT_FALSE(cardGridLayout(std::nan(""), 5));
    EXPECT_FALSE(cardGridLayout(498, 0));
}

TEST(HomeRules, CountsAndEmptyStates) {
    // The "of" form appears when fewer captures are shown than exist. The noun stays plural even
    // for one.
    EXPECT_EQ(libraryCountText(0, 0), "0 captures");
    EXPECT_EQ(libraryCountText(0, 12), "0 of 12 captures");
    EXPECT_EQ(libraryCountText(1, 1), "1 captures");
    EXPECT_EQ(libraryCountText(500, 500), "500 captures");
    EXPECT_EQ(libraryEmptyState(0).title, "No captures yet");
    EXPECT_EQ(libraryEmptyState(0).detail, "Take a screenshot or start a recording from Home.");
    // The empty state depends on the total: zero means there is nothing to show yet, while 12
    // means the search or filter hid them all.
    EXPECT_EQ(libraryEmptyState(12).title, "No matching captures");
    EXPECT_EQ(libraryEmptyState(12).detail, "Try a different name, tag, or capture type.");
    // Control indexes outside the tables count as the first choice.
    EXPECT_EQ(libraryFilterAt(2), LibraryFilter::videos);
    EXPECT_EQ(libraryFilterAt(-1), LibraryFilter::all);
    EXPECT_EQ(librarySortAt(2), CaptureLibraryQuery::Sort::name);
    EXPECT_EQ(librarySortAt(7), CaptureLibraryQuery::Sort::newest);
}

TEST(HomeRules, MovieLengths) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> seconds;
        std::optional<QString> text;
    };
    // Seconds are rounded before they are split, so 59.5 becomes 1:00 and not 0:60. Minutes are
    // not carried into hours: 3725 = 62 × 60 + 5. A length of 0.4 is positive and shows as 0:00,
    // whereas zero, negative, NaN, infinite and absent lengths give no text.
    for (const Case& c : {Case{65.4, "1:05"}, Case{59.5, "1:00"}, Case{0.4, "0:00"}, Case{0, std::nullopt},
                          Case{3725, "62:05"}, Case{-2, std::nullopt}, Case{nan, std::nullopt},
                          Case{inf, std::nullopt}, Case{std::nullopt, std::nullopt}}) {
        EXPECT_EQ(movieLengthText(c.seconds), c.text) << c.seconds.value_or(-99);
    }
    // A huge length still gives digits, not an overflow.
    const auto huge = movieLengthText(1e300);
    // 1e300 is far beyond any 64-bit integer, and converting such a double directly is undefined
    // in C++. A leading minus would be the trace of a wrapped number.
    ASSERT_TRUE(huge);
    EXPECT_FALSE(huge->startsWith('-'));
}

TEST(HomeRules, GreetingByHourAndName) {
    struct Case {
        int hour;
        std::optional<std::string> name;
        QString text;
    };
    // The afternoon starts at 12 and the evening at 18. Names are trimmed of spaces, tabs and line
    // breaks, and a blank one drops the comma as well. Markup in a name is passed through as
    // typed.
    for (const Case& c : {Case{0, std::nullopt, "Good morning"}, Case{11, std::nullopt, "Good morning"},
                          Case{12, std::nullopt, "Good afternoon"}, Case{17, "Ann", "Good afternoon, Ann"},
                          Case{18, std::nullopt, "Good evening"}, Case{23, " \n Bo \t", "Good evening, Bo"},
                          Case{9, "   ", "Good morning"}, Case{9, "<b>&x</b>", "Good morning, <b>&x</b>"}}) {
        EXPECT_EQ(greetingText(c.hour, c.name), c.text) << c.hour;
    }
}

TEST(HomeRules, GreetingNameAndTileTitleFromTheSession) {
    struct Case {
        std::string displayName;
        std::string email;
        CloudAuthProvider provider;
        std::optional<std::string> greeting;
        QString tile;
    };
    // The greeting prefers the display name and falls back to the part of the email before the @,
    // skipping a leading @. The tile prefers the whole email, then the name, then the provider. A
    // lone @ therefore gives no greeting name but still serves as a title.
    const Case cases[] = {
        {" Ann Lee ", " ann@example.com ", CloudAuthProvider::google, "Ann Lee", "ann@example.com"},
        {"  ", "bob@example.com", CloudAuthProvider::apple, "bob", "bob@example.com"},
        {"", "@carol@example.com", CloudAuthProvider::email, "carol", "@carol@example.com"},
        {"Dee", "", CloudAuthProvider::email, "Dee", "Dee"},
        {"", "@", CloudAuthProvider::email, std::nullopt, "@"},
        {" ", "  ", CloudAuthProvider::github, std::nullopt, "Signed in with GitHub"},
        {"", "", CloudAuthProvider::apple, std::nullopt, "Signed in with Apple"},
    };
    for (const Case& c : cases) {
        CloudAuthSession session;
        session.displayName = c.displayName;
        session.email = c.email;
        session.provider = c.provider;
        EXPECT_EQ(greetingName(session), c.greeting) << c.email;
        EXPECT_EQ(accountTileTitle(session), c.tile) << c.email;
    }
    // Having no session differs from a session with blank fields, which names its provider
    // instead.
    EXPECT_EQ(accountTileTitle(std::nullopt), "Sign in");
}

TEST(HomeRules, RingDot) {
    EXPECT_EQ(ringDotDiameter(56), 24);
    EXPECT_EQ(ringDotDiameter(60), 25);
    // An empty ring gives an empty dot; there is no smallest size.
    EXPECT_EQ(ringDotDiameter(0), 0);
}

TEST(HomeRules, RecentListKeepsSixNewestInAStableOrder) {
    std::vector<Capture> six;
    // The captures are handed over oldest first, with dates from 100 to 105, so c5 can only lead
    // if the plan sorts them.
    for (int i = 0; i < 6; ++i) six.push_back(namedCapture("c" + std::to_string(i), 100 + i));
    const auto plan6 = recentListPlan(six);
    EXPECT_EQ(plan6.rows.size(), 6u);
    EXPECT_EQ(plan6.rows.front().fileName, "c5");
    EXPECT_FALSE(plan6.countedLinkTitle);

    auto seven = six;
    seven.push_back(namedCapture("c6", 50));
    // Added last but dated 50, this is the oldest of the seven and the one left out; c0, dated
    // 100, takes the last row. The link still counts all seven.
    const auto plan7 = recentListPlan(seven);
    EXPECT_EQ(plan7.rows.size(), 6u);
    EXPECT_EQ(plan7.rows.back().fileName, "c0");
    EXPECT_EQ(plan7.countedLinkTitle, "View all (7)");

    // Equal dates keep the order they were given in.
    const auto tied = recentListPlan({namedCapture("b", 10), namedCapture("a", 10), namedCapture("new", 20), namedCapture("c", 10)});
    // The three captures dated 10 come out as b, a, c, just as given. Breaking ties by name, or an
    // unstable sort, could change that, and rows would swap places between renders.
    std::vector<std::string> names;
    for (const auto& row : tied.rows) names.push_back(row.fileName);
    EXPECT_EQ(names, (std::vector<std::string>{"new", "b", "a", "c"}));
    EXPECT_TRUE(recentListPlan({}).rows.empty());
}

TEST(HomeRules, SubtitlesNameTheDayAndARecordingsLength) {
    // Zone, language and the current time are all passed in, so the expected texts do not depend
    // on the machine's settings.
    const QTimeZone utc = QTimeZone::utc();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const Date now = Date(std::chrono::seconds(1'736'000'000));  // 2025-01-04 14:13:20 UTC
    // Places a capture a given time before now. Exactly 24 hours earlier falls on 3 January at the
    // same hour, hence "Yesterday", and 72 hours earlier on 1 January, which is written out as a
    // date.
    const auto at = [&](std::chrono::seconds before, CaptureKind kind) {
        Capture made = namedCapture("x", 0, kind);
        made.createdAt = now - before;
        return made;
    };
    const QString today = captureSubtitle(at(60s, CaptureKind::recording), 65.4, now, utc, english);
    EXPECT_TRUE(today.startsWith("Today at ")) << today.toStdString();
    EXPECT_TRUE(today.endsWith(QStringLiteral(" \u00B7 1:05"))) << today.toStdString();
    EXPECT_TRUE(captureSubtitle(at(24h, CaptureKind::screenshot), 65.4, now, utc, english).startsWith("Yesterday at "));
    const QString older = captureSubtitle(at(72h, CaptureKind::recording), std::nullopt, now, utc, english);
    EXPECT_TRUE(older.startsWith("Jan 1, 2025")) << older.toStdString();
    // A screenshot never shows a length; nor does a recording whose length is unknown or not positive.
    EXPECT_FALSE(captureSubtitle(at(60s, CaptureKind::screenshot), 65.4, now, utc, english).contains(QChar(0xB7)));
    EXPECT_FALSE(older.contains(QChar(0xB7)));
    EXPECT_FALSE(captureSubtitle(at(60s, CaptureKind::recording), 0, now, utc, english).contains(QChar(0xB7)));
}

TEST(HomeRules, PlaceholderLettersAndFeedbackLink) {
    EXPECT_EQ(placeholderLetter("demo.png"), "D");
    EXPECT_EQ(placeholderLetter(""), "");
    // The name has to be decoded from UTF-8 before its first letter is taken and raised; the first
    // byte alone is not a character.
    EXPECT_EQ(placeholderLetter("\xC3\xA9t\xC3\xA9.png"), QString::fromUtf8("\xC3\x89"));
    EXPECT_EQ(placeholderLetter("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.mp4"), QString::fromUtf8("\xD7\xA9"));
    // A four-byte UTF-8 character takes two QChars, and both must be kept or half a character
    // would be drawn.
    EXPECT_EQ(placeholderLetter("\xF0\x9F\x8E\xAC clip.mp4"), QString::fromUtf8("\xF0\x9F\x8E\xAC"));
    EXPECT_EQ(placeholderLetter("&amp;"), "&");
    const auto link = feedbackMailLink();
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, QStringLiteral("mailto:") + QString::fromLatin1(kHomeFeedbackAddress));
    // A blank address gives no link at all, rather than a mail link to nobody.
    EXPECT_FALSE(feedbackMailLink("  "));
}

} // namespace
} // namespace brimlark
