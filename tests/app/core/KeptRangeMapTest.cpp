// Old times onto a trimmed recording's timeline.
#include "app/core/KeptRangeMap.h"

#include "platform/foundation/Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brimlark;

namespace {
// NaN compares false with every number, so a range check written as plain comparisons can let it
// through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(KeptRangeMap, TimesInKeptRangesMoveByWhatWasCutBefore) {
    // Five seconds are cut between the ranges, so times in the second one move back by 5: 12.375
    // becomes 7.375.
    const KeptRangeMap map({{0, 5}, {10, 20}});
    struct Case {
        double old;
        std::optional<double> moved;
    };
    // Both ends of a range count as kept. The old times 5 and 10 therefore both land on 5, where
    // the two parts now meet, while 7 lies in the cut and 25 lies after the last range, so neither
    // has a new time.
    const Case cases[] = {{3, 3}, {7, {}}, {10, 5}, {15, 10}, {20, 15}, {25, {}}, {0, 0}, {5, 5},
                          {-1, {}}, {kNaN, {}}, {kInf, {}}, {12.375, 7.375}};
    for (const auto& c : cases) EXPECT_EQ(map.map(c.old), c.moved) << c.old;
    EXPECT_EQ(map.keptSeconds(), 15);
}

// The one rule the trim of the movie and the remap of every side file go by: the parts of a
// recording in its own order, each once, inside it.
TEST(KeptRangeMap, RangesAreTakenOnlyInOrderOnceEachAndInsideTheMovie) {
    struct Case {
        const char* name;
        std::vector<KeptRange> kept;
        std::optional<double> movie;
        const char* refusal;  // a piece of the reason; none: accepted
    } cases[] = {
        {"one range", {{0, 2}}, 12, nullptr},
        {"ascending with a cut", {{0, 2}, {4, 6}}, 12, nullptr},
        {"touching", {{0, 2}, {2, 4}}, 12, nullptr},
        {"to the end", {{11, 12}}, 12, nullptr},
        {"a printed length's rounding past the end", {{0, 12.0333}}, 12.03333333, nullptr},
        {"past the end with no length to go by", {{0, 25}}, std::nullopt, nullptr},
        {"nothing", {}, 12, "nothing is kept"},
        {"out of order", {{4, 6}, {0, 2}}, 12, "from 0 s to 2 s comes after the range from 4 s to 6 s"},
        {"twice", {{0, 2}, {0, 2}}, 12, "overlaps"},
        {"overlapping", {{0, 2}, {1.5, 3}}, 12, "from 1.5 s to 3 s overlaps"},
        {"inside another", {{0, 6}, {2, 3}}, 12, "overlaps"},
        {"empty", {{3, 3}}, 12, "keeps nothing"},
        {"reversed", {{5, 3}}, 12, "keeps nothing"},
        {"negative", {{-1, 2}}, 12, "starts before the recording"},
        {"not a number", {{kNaN, 2}}, 12, "not two finite numbers"},
        {"endless", {{0, kInf}}, std::nullopt, "not two finite numbers"},
        {"huge", {{-1e308, 1e308}}, std::nullopt, "starts before the recording"},
        {"past the end", {{11, 25}}, 12, "from 11 s to 25 s reaches past the end of the recording, which is 12 s long"},
        {"past the end after a good one", {{0, 2}, {10, 12.01}}, 12, "reaches past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is the reason for refusing the ranges, or nothing when they are accepted.
        const auto problem = keptRangesProblem(c.kept, c.movie);
        if (c.refusal) {
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find(c.refusal), std::string::npos) << *problem;
        } else {
            EXPECT_EQ(problem, std::nullopt);
        }
        // The side files' map refuses what the movie's cut refuses (the length aside: it has none).
        bool refused = false;
        // The constructor reports bad ranges by throwing. It is compared with a check made without
        // the movie's length, so reaching past the end is no ground for refusal on either side.
        try {
            KeptRangeMap{c.kept};
        } catch (const Error&) {
            refused = true;
        }
        EXPECT_EQ(refused, keptRangesProblem(c.kept).has_value());
    }
    EXPECT_EQ(KeptRangeMap({{0, 2}, {2, 4}}).map(2), 2);  // the border goes by the first
}

TEST(KeptRangeMap, SpansAreClippedToWhatWasKept) {
    // The cut from 10 to 20 moves the second range back by 10, so the span 22-23 becomes 12-13.
    const KeptRangeMap map({{0, 10}, {20, 30}});
    struct Case {
        double start, end;
        std::optional<std::pair<double, double>> moved;
    };
    // A span across the cut stays one span: 9-21 keeps 9-10 and 20-21, which join into 9-11. Spans
    // that only touch a range at one point, such as 18-20 and 10-12, give nothing, and neither
    // does 5-5, which has no length.
    const Case cases[] = {
        {5, 6, {{5, 6}}},   {22, 23, {{12, 13}}}, {12, 18, {}},         {8, 12, {{8, 10}}},
        {9, 21, {{9, 11}}}, {18, 20, {}},         {10, 12, {}},         {-2, 1, {{0, 1}}},
        {29, 35, {{19, 20}}}, {5, 5, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(map.mapSpan(c.start, c.end), c.moved) << c.start << "-" << c.end;
}

TEST(KeptRangeMap, SomethingStartingInACutLandsWhereTheNextRangeBegins) {
    // Keeps 1 s and then 3 s, so the new timeline ends at 4.
    const KeptRangeMap map({{0, 1}, {3, 6}});
    struct Case {
        double old, landed;
    };
    // Unlike map, landing gives a time for old times outside the ranges too. The cut time 2 lands
    // at 1, where the second range begins; 4 lands at 1 + (4 - 3) = 2; 7 is held at the new end,
    // 4, and -1 at the start.
    const Case cases[] = {{0.5, 0.5}, {2, 1}, {4, 2}, {6, 4}, {7, 4}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(map.landing(c.old), c.landed) << c.old;
}
