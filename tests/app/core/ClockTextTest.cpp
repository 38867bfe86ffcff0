// The one rule for times and lengths written as a clock.
#include "app/core/ClockText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brimlark;

TEST(ClockText, RoundsToTheNearestSecondThenWritesMinutesAndSecondsWithOrWithoutHours) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        std::optional<std::string> withHours, withoutHours;
    } cases[] = {
        {0, "0:00", "0:00"},
        {0.49, "0:00", "0:00"},
        {0.5, "0:01", "0:01"},  // halves away from zero
        {4.48, "0:04", "0:04"},
        {5.83, "0:06", "0:06"},
        {59.4, "0:59", "0:59"},
        {59.5, "1:00", "1:00"},
        {599.5, "10:00", "10:00"},
        {3599.4, "59:59", "59:59"},
        {3599.5, "1:00:00", "60:00"},
        {3725, "1:02:05", "62:05"},
        {36000 * 3 + 1, "30:00:01", "1800:01"},
        {-0.1, std::nullopt, std::nullopt},
        {-inf, std::nullopt, std::nullopt},
        {inf, std::nullopt, std::nullopt},
        {std::nan(""), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clockText(c.seconds), c.withHours) << c.seconds;
        EXPECT_EQ(clockText(c.seconds, HourField::none), c.withoutHours) << c.seconds;
    }
    // Past what any movie lasts every length reads the same, without overflowing a conversion.
    EXPECT_EQ(clockText(1e300), clockText(1e12));
    EXPECT_EQ(clockText(1e300, HourField::none), "16666666666:40");
}
