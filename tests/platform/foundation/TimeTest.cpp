/*
 * Checks the conversion between brimlark::Date and ISO 8601 text in both directions, with output
 * in UTC and input accepted with a Z or a numeric offset.
 */
#include "platform/foundation/Time.h"

#include <gtest/gtest.h>

using namespace std::chrono;

TEST(Time, FormatsWholeSecondsUtc) {
    const brimlark::Date date = sys_days{2026y / December / 14} + hours{13} + minutes{23} + seconds{2} + milliseconds{999};
    // The fraction is cut off, not rounded: 02.999 stays 02.
    EXPECT_EQ(brimlark::formatISO8601(date), "2026-12-14T13:23:02Z");
    EXPECT_EQ(brimlark::formatISO8601Milliseconds(date), "2026-12-14T13:23:02.999Z");
    // This moment is 750 ms before the epoch, so the seconds must round down to -1 and leave 250
    // ms; rounding towards zero would give second 0 and a negative fraction.
    EXPECT_EQ(brimlark::formatISO8601Milliseconds(sys_days{1969y / December / 31} + hours{23} + minutes{59} +
                                                  seconds{59} + milliseconds{250}),
              "1969-12-31T23:59:59.250Z");  // before 1970 the fraction still counts forward
}

TEST(Time, ParsesZuluOffsetsAndFractionsOnly) {
    const brimlark::Date base = sys_days{2026y / December / 14} + hours{13} + minutes{23} + seconds{2};
    EXPECT_EQ(brimlark::parseISO8601("2026-12-14T13:23:02Z"), base);
    EXPECT_EQ(brimlark::parseISO8601("2026-12-14T15:23:02+02:00"), base);
    EXPECT_EQ(brimlark::parseISO8601("2026-12-14T13:23:02.500Z"), base + milliseconds{500});
    // Refused here are a missing T or zone, a day that does not exist, trailing text, and years
    // outside the clock's range.
    for (const char* bad : {"2026-12-14 13:23:02Z", "2026-12-14T13:23:02", "2026-02-30T00:00:00Z", "yesterday",
                            "2026-12-14T13:23:02Zjunk", "", "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z"})
        EXPECT_FALSE(brimlark::parseISO8601(bad)) << bad;
    // The clock's own range ends in 2262; the dates just inside it still read back.
    for (const char* edge : {"2262-01-01T00:00:00Z", "1700-01-01T00:00:00.000Z"})
        EXPECT_EQ(brimlark::formatISO8601Milliseconds(brimlark::parseISO8601(edge).value()).substr(0, 19),
                  std::string(edge).substr(0, 19));
}
