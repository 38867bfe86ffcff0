/*
 * Checks how a library query searches, filters, sorts and groups a list of captures. Small helpers
 * build captures and reduce the results to names or paths, so an expectation shows both which
 * captures were kept and their order. The same query values drive results() for flat lists and
 * groups() for titled days. Locale, time zone and current time are passed in, which keeps the
 * expected titles and order independent of the machine and the day of the run.
 */
#include "app/core/CaptureLibraryQuery.h"

#include <gtest/gtest.h>

using namespace brimlark;
using Sort = CaptureLibraryQuery::Sort;

namespace {
// Fixed so that name order and date titles such as "Jan 15, 2025" do not follow the locale of the
// machine running the tests.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

Capture make(const std::string& fileName, const char* createdAt, CaptureKind kind = CaptureKind::screenshot,
             std::vector<std::string> tags = {}, std::string source = "area", std::string folder = "/c") {
    Capture c;
    c.kind = kind;
    c.fileName = fileName;
    c.folder = folder;
    c.path = folder + "/" + fileName;
    // The parse result is dereferenced unchecked, so callers must pass a valid ISO 8601 text.
    c.createdAt = *parseISO8601(createdAt);
    c.source = std::move(source);
    c.tags = std::move(tags);
    return c;
}

std::vector<std::string> names(const std::vector<Capture>& captures) {
    std::vector<std::string> out;
    for (const auto& c : captures) out.push_back(c.fileName);
    return out;
}

std::vector<std::string> find(const std::string& search, const std::vector<Capture>& captures,
                              LibraryFilter filter = LibraryFilter::all) {
    // Sorting by newest means the expected lists below must be written in descending date order.
    return names(CaptureLibraryQuery{search, filter, Sort::newest}.results(captures, kEnglish));
}
} // namespace

TEST(CaptureLibraryQuery, EveryWordMustAppearInNameSourceOrTags) {
    const std::vector<Capture> captures = {
        make("Demo for the SALES team.png", "2025-01-03T10:00:00Z"),
        make("sales numbers.png", "2025-01-02T10:00:00Z"),
        make("sales call.mp4", "2025-01-01T10:00:00Z", CaptureKind::recording, {"demo"}),
        make("quarterly.png", "2024-12-31T10:00:00Z", CaptureKind::screenshot, {}, "demo-preset"),
        make("other.png", "2024-12-30T10:00:00Z", CaptureKind::screenshot, {}, "area", "/sales/demo"),
    };
    // Extra spaces are ignored, and the words may come in either order and from different fields:
    // "sales call.mp4" has "sales" in its name and "demo" only as a tag. "sales numbers.png" lacks
    // "demo" and drops out.
    EXPECT_EQ(find("  sales   demo ", captures),
              (std::vector<std::string>{"Demo for the SALES team.png", "sales call.mp4"}));
    // "quarterly.png" matches through its source, "demo-preset", while "other.png" has the word
    // only in its folder.
    EXPECT_EQ(find("demo", captures),
              (std::vector<std::string>{"Demo for the SALES team.png", "sales call.mp4", "quarterly.png"}));
    EXPECT_EQ(find("", captures).size(), 5u);
    // Blank text holds no words to require, so it behaves like an empty search and keeps all five.
    EXPECT_EQ(find(" \t ", captures).size(), 5u);
    EXPECT_TRUE(find("/sales", captures).empty());  // path and folder are never searched
}

TEST(CaptureLibraryQuery, SearchIgnoresCaseAccentsAndWidth) {
    const std::vector<Capture> captures = {
        make("Café résumé.png", "2025-01-03T10:00:00Z"),
        make("NAÏVE.png", "2025-01-02T10:00:00Z"),
        make("Ｆｕｌｌwidth.png", "2025-01-01T10:00:00Z"),
    };
    // Folding applies to both sides: here plain letters find accented ones, and below accented
    // lower case finds "NAÏVE" and plain Latin letters find full-width ones.
    EXPECT_EQ(find("cafe RESUME", captures), (std::vector<std::string>{"Café résumé.png"}));
    EXPECT_EQ(find("résumé", captures), (std::vector<std::string>{"Café résumé.png"}));
    EXPECT_EQ(find("naïve", captures), (std::vector<std::string>{"NAÏVE.png"}));
    EXPECT_EQ(find("fullwidth", captures), (std::vector<std::string>{"Ｆｕｌｌwidth.png"}));
}

TEST(CaptureLibraryQuery, FiltersByKindEvenWhenTheSearchMatches) {
    const std::vector<Capture> captures = {
        make("a.png", "2025-01-02T10:00:00Z"),
        make("a.mp4", "2025-01-01T10:00:00Z", CaptureKind::recording),
    };
    EXPECT_EQ(find("a", captures, LibraryFilter::images), (std::vector<std::string>{"a.png"}));
    EXPECT_EQ(find("a", captures, LibraryFilter::videos), (std::vector<std::string>{"a.mp4"}));
    // Raw numbers map to a value only inside the enumeration's range: 2 is the last filter, so 3
    // gives nothing, as does a negative number.
    EXPECT_EQ(enumFromRaw<LibraryFilter>(2), LibraryFilter::videos);
    EXPECT_EQ(enumFromRaw<LibraryFilter>(3), std::nullopt);
    EXPECT_EQ(enumFromRaw<Sort>(-1), std::nullopt);
    EXPECT_EQ(enumFromRaw<Sort>(1), Sort::oldest);
}

TEST(CaptureLibraryQuery, Orders) {
    // The three equal names differ in folder, and two of them also share a date. The input lists
    // /z before /a, so a sort that merely kept input order for ties would fail.
    const std::vector<Capture> captures = {
        make("Clip 10.mp4", "2025-01-02T10:00:00Z"),
        make("clip 2.mp4", "2025-01-01T10:00:00Z"),
        make("B.png", "2025-01-03T10:00:00Z", CaptureKind::screenshot, {}, "area", "/z"),
        make("B.png", "2025-01-03T10:00:00Z", CaptureKind::screenshot, {}, "area", "/a"),
        make("B.png", "2025-01-04T10:00:00Z", CaptureKind::screenshot, {}, "area", "/m"),
    };
    // Returns paths instead of names, since three captures are called B.png and could not be told
    // apart.
    auto paths = [&](Sort sort, const QLocale& locale = kEnglish) {
        std::vector<std::string> out;
        for (const auto& c : CaptureLibraryQuery{"", LibraryFilter::all, sort}.results(captures, locale))
            out.push_back(c.path);
        return out;
    };
    // Equal dates come out by ascending path in both date orders, not in input order.
    EXPECT_EQ(paths(Sort::newest),
              (std::vector<std::string>{"/m/B.png", "/a/B.png", "/z/B.png", "/c/Clip 10.mp4", "/c/clip 2.mp4"}));
    EXPECT_EQ(paths(Sort::oldest),
              (std::vector<std::string>{"/c/clip 2.mp4", "/c/Clip 10.mp4", "/a/B.png", "/z/B.png", "/m/B.png"}));
    // Names: digits as numbers, case ignored; equal names newest first, then by path.
    EXPECT_EQ(paths(Sort::name),
              (std::vector<std::string>{"/m/B.png", "/a/B.png", "/z/B.png", "/c/clip 2.mp4", "/c/Clip 10.mp4"}));
    // A machine in the C locale still sorts names the file browser's way.
    EXPECT_EQ(paths(Sort::name, QLocale::c()), paths(Sort::name));
}

TEST(CaptureLibraryQuery, DayGroups) {
    const QTimeZone zurich("Europe/Zurich");
    // This is 13:00 on 1 February in Zurich, which is one hour ahead of UTC in winter.
    const Date now = *parseISO8601("2025-02-01T12:00:00Z");
    const std::vector<Capture> captures = {
        make("late.png", "2025-01-31T22:59:00Z"),    // 23:59 in Zurich: yesterday
        make("early.png", "2025-01-31T23:01:00Z"),   // 00:01 in Zurich: today
        make("noon.png", "2025-02-01T11:00:00Z"),
        make("old.png", "2025-01-15T09:00:00Z"),
        make("older.png", "2025-01-15T08:00:00Z"),
    };
    auto titles = [](const std::vector<CaptureLibraryQuery::Group>& groups) {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        for (const auto& g : groups) out.emplace_back(g.title, names(g.captures));
        return out;
    };
    using Rows = std::vector<std::pair<std::string, std::vector<std::string>>>;

    // The day is taken in the given zone: 22:59 UTC becomes 23:59 on 31 January and 23:01 UTC
    // becomes 00:01 on 1 February, so two minutes separate "Yesterday" from "Today".
    EXPECT_EQ(titles(CaptureLibraryQuery{}.groups(captures, now, zurich, kEnglish)),
              (Rows{{"Today", {"noon.png", "early.png"}},
                    {"Yesterday", {"late.png"}},
                    {"Jan 15, 2025", {"old.png", "older.png"}}}));
    // Oldest first turns round both the groups and the captures within each group.
    EXPECT_EQ(titles(CaptureLibraryQuery{"", LibraryFilter::all, Sort::oldest}.groups(captures, now, zurich, kEnglish)),
              (Rows{{"Jan 15, 2025", {"older.png", "old.png"}},
                    {"Yesterday", {"late.png"}},
                    {"Today", {"early.png", "noon.png"}}}));

    // In UTC the two captures around midnight share a day, the day before today.
    const auto utc = CaptureLibraryQuery{}.groups(captures, now, QTimeZone::utc(), kEnglish);
    // Stops before utc[1] is read if the grouping came out differently.
    ASSERT_EQ(utc.size(), 3u);
    EXPECT_EQ(utc[1].title, "Yesterday");
    EXPECT_EQ(names(utc[1].captures), (std::vector<std::string>{"early.png", "late.png"}));

    // Neighbours in name order need not share a day, so this order gives one group with a fixed
    // title instead of day headings.
    const auto byName = CaptureLibraryQuery{"", LibraryFilter::all, Sort::name}.groups(captures, now, zurich, kEnglish);
    ASSERT_EQ(byName.size(), 1u);
    EXPECT_EQ(byName[0].title, "By name");
    EXPECT_EQ(byName[0].captures.size(), 5u);

    // The C locale yields the same title as US English, while the German one below uses its own
    // date form.
    EXPECT_EQ(CaptureLibraryQuery{}.groups(captures, now, zurich, QLocale::c()).back().title, "Jan 15, 2025");
    EXPECT_EQ(CaptureLibraryQuery{}.groups(captures, now, zurich, QLocale(QLocale::German, QLocale::Germany)).back().title,
              "15.01.2025");
    for (Sort sort : CaptureLibraryQuery::allSorts) {
        const CaptureLibraryQuery query{"nothing-matches", LibraryFilter::all, sort};
        // No matches means no groups at all, also in name order, where an empty "By name" group
        // could otherwise appear.
        EXPECT_TRUE(query.groups(captures, now, zurich).empty());
    }
}

TEST(CaptureLibraryQuery, YesterdayIsACalendarDayAcrossADaylightSavingChange) {
    // Europe/Zurich moved to summer time on 2025-03-30: that day has 23 hours.
    const QTimeZone zurich("Europe/Zurich");
    // In UTC this is 22:30 on 30 March, and the capture below is 23:10 on 29 March, 23 hours and
    // 20 minutes earlier. Going back a flat 24 hours from now would land at 23:30 on 29 March
    // local time and miss the 30th, so "yesterday" has to be found by calendar date.
    const Date now = *parseISO8601("2025-03-31T00:30:00+02:00");
    const std::vector<Capture> captures = {make("a.png", "2025-03-30T00:10:00+01:00")};
    const auto groups = CaptureLibraryQuery{}.groups(captures, now, zurich, kEnglish);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title, "Yesterday");
}
