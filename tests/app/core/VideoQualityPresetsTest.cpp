/*
 * Checks the table of recording qualities and what is computed from it: output size, estimated
 * megabytes per minute and the caption text. The three build on each other, as the estimate
 * depends on the limited output size and the caption quotes the estimate, so a changed limit or
 * rate shows up in several tests.
 */
#include "app/core/VideoQualityPresets.h"

#include <gtest/gtest.h>

using namespace brimlark;
namespace VQ = brimlark::VideoQualityPresets;

TEST(VideoQualityPresets, TableOrderAndLookup) {
    // Fatal on failure, because the lines below index up to entry 3.
    ASSERT_EQ(VQ::all.size(), 4u);
    EXPECT_EQ(VQ::all[0].id, "highest");
    EXPECT_EQ(VQ::all[3].id, "compact");
    EXPECT_EQ(VQ::preset("balanced").title, "Balanced \u00B7 up to 1080p \u00B7 30 fps");
    EXPECT_EQ(VQ::preset("Balanced").id, "highest");  // exact names only
    EXPECT_EQ(VQ::preset("").id, "highest");
}

TEST(VideoQualityPresets, OutputDimensions) {
    struct Case {
        const char* quality;
        std::int64_t w, h, expectedW, expectedH;
    };
    // Both sides shrink by one factor and fractions are cut off: 1964 × 1920 / 3024 = 1246.98
    // gives 1246. A tall source is bound by its height, 1000 × 2304 / 5000 = 460.8 giving 460.
    // Small sources are not enlarged, except that each side is at least 8.
    const Case cases[] = {
        {"balanced", 3840, 2160, 1920, 1080}, {"compact", 3840, 2160, 1280, 720},
        {"highest", 3840, 2160, 3840, 2160},  {"high", 3840, 2160, 3840, 2160},
        {"balanced", 3024, 1964, 1920, 1246}, {"compact", 3024, 1964, 1280, 831},
        {"highest", 5120, 2880, 4096, 2304},  {"highest", 2, 2, 8, 8},
        {"high", 1000, 5000, 460, 2304},      {"balanced", 1280, 720, 1280, 720},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VQ::outputDimensions(c.quality, c.w, c.h), (PixelSize{c.expectedW, c.expectedH}))
            << c.quality << " " << c.w << "x" << c.h;
}

TEST(VideoQualityPresets, MegabytesPerMinute) {
    EXPECT_EQ(VQ::estimatedMegabytesPerMinute("highest", 1920, 1080), 131);
    EXPECT_EQ(VQ::estimatedMegabytesPerMinute("high", 1920, 1080), 49);
    EXPECT_EQ(VQ::estimatedMegabytesPerMinute("balanced", 1920, 1080), 45);
    EXPECT_EQ(VQ::estimatedMegabytesPerMinute("compact", 1920, 1080), 15);
    EXPECT_EQ(VQ::estimatedMegabytesPerMinute("highest", 3024, 1964), 374);
    // Estimated at the limited size of 4096 × 2304, about 4.55 times the pixels of 1920 × 1080,
    // not at the 7.1 times of the full source.
    EXPECT_EQ(VQ::estimatedMegabytesPerMinute("highest", 5120, 2880), 595);
    // Even an empty display must not be announced as 0 MB.
    EXPECT_GE(VQ::estimatedMegabytesPerMinute("compact", 0, 0), 1);
}

TEST(VideoQualityPresets, Captions) {
    EXPECT_EQ(VQ::caption("high", 1920, 1080),
              "Full sharpness at 30 fps. Recommended for most recordings. About 49 MB per minute recording this display.");
    // An unknown name reads the "highest" sentence; its estimate is 60 fps with the rule's own treatment.
    EXPECT_EQ(VQ::caption("ultra", 1920, 1080),
              "Smoothest motion for polished product demos. About 131 MB per minute recording this display.");
}
