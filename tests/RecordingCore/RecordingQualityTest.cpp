/*
 * Fixes the numbers behind the named quality levels through tables of inputs and expected results:
 * bit rate, frame rate, size cap and final picture size. The size tests first look up the cap for
 * a quality name and then scale with it, as the two functions are meant to be combined. Names
 * match exactly, so "High" and "Highest" behave as unknown names.
 */
#include "RecordingCore/RecordingQuality.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

TEST(RecordingQuality, BitRateTable) {
    struct Case {
        int width, height, fps;
        const char* quality;
        std::int64_t bitRate;
    };
    // The raw rate is width × height × frame rate × a factor for the quality, then held between a
    // floor and a ceiling. For "high" at 1920 × 1080 and 30 frames, 62,208,000 × 0.105 =
    // 6,531,840. "highest" shares the 0.14 factor with unknown names but has a ceiling of
    // 90,000,000 instead of 45,000,000.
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

TEST(RecordingQuality, RulesByQualityName) {
    struct Case {
        const char* quality;
        std::int32_t rate;
        std::optional<std::int64_t> cap;
    };
    // An empty cap means the quality sets no size limit of its own. Unknown names, including the
    // empty one, get 60 frames and no cap.
    const Case cases[] = {
        {"highest", 60, std::nullopt}, {"high", 30, std::nullopt}, {"balanced", 30, 1920},
        {"compact", 24, 1280},         {"High", 60, std::nullopt}, {"", 60, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(brimlark::RecordingQuality::frameRate(c.quality), c.rate) << c.quality;
        EXPECT_EQ(brimlark::RecordingQuality::maxOutputDimension(c.quality), c.cap) << c.quality;
    }
}

// One scaling rule, two last steps: the helper's even sides and the presets' floor.
TEST(RecordingQuality, OutputDimensions) {
    using brimlark::PixelSize;
    using brimlark::RecordingQuality::SideRounding;
    struct Case {
        std::int64_t width, height;
        const char* quality;
        PixelSize even, floor;
    };
    // One scale serves both sides: the smallest of 1, 4096 / width, 2304 / height and, with a cap,
    // cap / longer side. For 4000 × 3000 the height gives 2304 / 3000 = 0.768, hence 3072 × 2304.
    // Rounding comes after scaling, and the minimum of 8 applies to each side separately, so tiny
    // inputs can lose their aspect ratio.
    const Case cases[] = {
        {3024, 1964, "highest", {3024, 1964}, {3024, 1964}},  // 1512 × 982 points at scale 2
        {3024, 1964, "high", {3024, 1964}, {3024, 1964}},
        {3024, 1964, "balanced", {1920, 1246}, {1920, 1246}},
        {3024, 1964, "compact", {1280, 830}, {1280, 831}},    // 830.6…: floor 831, even 830
        {3840, 2160, "balanced", {1920, 1080}, {1920, 1080}},
        {5120, 2880, "highest", {4096, 2304}, {4096, 2304}},  // 2560 × 1440 points at scale 2
        {4000, 3000, "highest", {3072, 2304}, {3072, 2304}},  // the height limit decides
        {1080, 1920, "compact", {720, 1280}, {720, 1280}},    // portrait
        {1001, 501, "highest", {1000, 500}, {1001, 501}},     // odd sides lose one pixel only when even
        {9, 9, "highest", {8, 8}, {9, 9}},
        {3, 0, "highest", {8, 8}, {8, 8}},                    // never below 8
        {2, 2, "highest", {8, 8}, {8, 8}},
        {-20, 50, "highest", {8, 50}, {8, 50}},
        {640, 480, "compact", {640, 480}, {640, 480}},        // never enlarged
        {10000, 100, "highest", {4096, 40}, {4096, 40}},      // width limit keeps the aspect ratio
    };
    for (const auto& c : cases) {
        const auto cap = brimlark::RecordingQuality::maxOutputDimension(c.quality);
        // Both roundings run on the same input and cap, so a difference between the two expected
        // sizes comes from the last step alone.
        EXPECT_EQ(brimlark::RecordingQuality::outputDimensions(c.width, c.height, cap, SideRounding::evenFloor), c.even)
            << c.width << "×" << c.height << " " << c.quality;
        EXPECT_EQ(brimlark::RecordingQuality::outputDimensions(c.width, c.height, cap, SideRounding::floor), c.floor)
            << c.width << "×" << c.height << " " << c.quality;
    }
}

TEST(RecordingQuality, EvenDimension) {
    // Odd numbers go down to the next even one, and anything below 8 becomes 8: 7 gives 8, not 6,
    // and negative input ends there too.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{10, 10}, {11, 10}, {9, 8}, {8, 8}, {7, 8},
                                                            {0, 8},   {-3, 8},  {-4, 8}, {4097, 4096}};
    for (const auto& [n, even] : cases) EXPECT_EQ(brimlark::RecordingQuality::evenDimension(n), even) << n;
}
