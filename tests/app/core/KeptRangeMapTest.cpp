// Old times onto a trimmed recording's timeline.
#include "app/core/KeptRangeMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brimlark;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(KeptRangeMap, TimesInKeptRangesMoveByWhatWasCutBefore) {
    const KeptRangeMap map({{0, 5}, {10, 20}});
    struct Case {
        double old;
        std::optional<double> moved;
    };
    const Case cases[] = {{3, 3}, {7, {}}, {10, 5}, {15, 10}, {20, 15}, {25, {}}, {0, 0}, {5, 5},
                          {-1, {}}, {kNaN, {}}, {kInf, {}}, {12.375, 7.375}};
    for (const auto& c : cases) EXPECT_EQ(map.map(c.old), c.moved) << c.old;
    EXPECT_EQ(map.keptSeconds(), 15);
}

TEST(KeptRangeMap, RangesAreSortedAndBrokenOnesIgnored) {
    // Given backwards, with a reversed and an endless range among them.
    const KeptRangeMap map({{10, 20}, {8, 6}, {0, 5}, {kNaN, 9}, {30, kInf}});
    EXPECT_EQ(map.ranges(), (std::vector<KeptRangeMap::Placed>{{0, 5, 0}, {10, 20, 5}}));
    EXPECT_EQ(map.map(15), 10);
    EXPECT_EQ(map.map(7), std::nullopt);

    const KeptRangeMap none({});
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.map(0), std::nullopt);
    EXPECT_EQ(none.keptSeconds(), 0);
    EXPECT_EQ(none.landing(3), 0);
}

TEST(KeptRangeMap, SpansAreClippedToWhatWasKept) {
    const KeptRangeMap map({{0, 10}, {20, 30}});
    struct Case {
        double start, end;
        std::optional<std::pair<double, double>> moved;
    };
    const Case cases[] = {
        {5, 6, {{5, 6}}},   {22, 23, {{12, 13}}}, {12, 18, {}},         {8, 12, {{8, 10}}},
        {9, 21, {{9, 11}}}, {18, 20, {}},         {10, 12, {}},         {-2, 1, {{0, 1}}},
        {29, 35, {{19, 20}}}, {5, 5, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(map.mapSpan(c.start, c.end), c.moved) << c.start << "-" << c.end;
}

TEST(KeptRangeMap, SomethingStartingInACutLandsWhereTheNextRangeBegins) {
    const KeptRangeMap map({{0, 1}, {3, 6}});
    struct Case {
        double old, landed;
    };
    const Case cases[] = {{0.5, 0.5}, {2, 1}, {4, 2}, {6, 4}, {7, 4}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(map.landing(c.old), c.landed) << c.old;
}
