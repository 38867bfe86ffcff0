#include "RecordingCore/RecordingQuality.h"

#include <gtest/gtest.h>

TEST(RecordingQuality, BitRateTable) {
    struct Case {
        int width, height, fps;
        const char* quality;
        std::int64_t bitRate;
    };
    const Case cases[] = {
        {1920, 1080, 30, "balanced", 6'000'000},   // raw 4,665,600 below the floor
        {1920, 1080, 30, "high", 6'531'840},
        {3840, 2160, 60, "highest", 69'672'960},
        {3840, 2160, 60, "high", 45'000'000},      // raw 52,254,720 above the ceiling
        {4096, 2304, 60, "highest", 79'272'346},   // 79,272,345.6 rounds up
        {1280, 720, 24, "compact", 2'000'000},
        {0, 0, 0, "highest", 6'000'000},
        {1920, 1080, 30, "Highest", 8'709'120},    // other name: 0.14 factor, ordinary ceiling
        {7680, 4320, 60, "Highest", 45'000'000},
        {7680, 4320, 60, "highest", 90'000'000},
        {-5, 100000, -3, "compact", 2'000'000},    // width clamps to 8, frame rate to 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(brimlark::RecordingQuality::bitRate(c.width, c.height, c.fps, c.quality), c.bitRate)
            << c.width << "x" << c.height << "@" << c.fps << " " << c.quality;
}
