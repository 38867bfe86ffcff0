/*
 * Pins down the numbers that decide how a video is compressed or exported: bit rates, output
 * sizes, the list of presets to offer and whether a preset can be used. Each test calls static or
 * free functions with plain values, so no movie is encoded and the tests share no state. Most
 * expectations sit in tables right beside a limit, and NaN is passed in several places to fix what
 * happens to sizes and rates that aren't numbers.
 */
#include "app/composition/ExportPreset.h"
#include "app/composition/WebCompressor.h"
#include "RecordingCore/RecordingQuality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brimlark;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(WebCompressorBitRate, PixelCountBandsWithStrictUpperBounds) {
    struct Case {
        double pixels;
        std::int64_t bitRate;
    };
    // A count equal to a bound belongs to the next band: 999,999 gets 2.5 Mbit/s and 1,000,000
    // gets 4.5. The common sizes lie just under their bounds, such as 1920 x 1080 = 2,073,600
    // below 2,100,000 and 2560 x 1440 = 3,686,400 below 3,700,000. NaN is less than no bound and
    // ends in the top band.
    for (const Case& c : std::vector<Case>{{1280.0 * 720, 2'500'000},
                                           {999'999, 2'500'000},
                                           {1'000'000, 4'500'000},
                                           {1920.0 * 1080, 4'500'000},
                                           {2'100'000, 8'000'000},
                                           {2560.0 * 1440, 8'000'000},
                                           {3'700'000, 14'000'000},
                                           {3840.0 * 2160, 14'000'000},
                                           {kNaN, 14'000'000},
                                           {0, 2'500'000}}) {
        SCOPED_TRACE(c.pixels);
        EXPECT_EQ(WebCompressor::videoBitRate(c.pixels), c.bitRate);
    }
}

TEST(WebCompressorErrors, TextsAsShown) {
    EXPECT_EQ(WebCompressorError::setupFailed("writer video input").message(),
              "Could not set up compression: writer video input");
    EXPECT_EQ(WebCompressorError::failed("read failed").message(), "Compression failed: read failed");
    EXPECT_EQ(WebCompressorError::noVideoTrack().message(), "The video has no track to compress.");
}

TEST(ExportPresets, BoxesFitEitherWayRoundAndNeverEnlarge) {
    struct Case {
        ExportPreset preset;
        Size render;
        std::optional<EncodedSize> output;
    };
    // The smaller of the two side ratios scales the picture: 2880 x 1800 in 1920 x 1080 gives
    // 0.667 and 0.6, so 0.6 makes 1728 x 1080. A portrait picture turns the box round. Sides come
    // out even and at least 2: 1001 x 501 scaled by 960/1001 is 960 x 480.5 and becomes 960 x 480.
    // Passthrough has no output size, and neither has a size with a zero or NaN side.
    for (const Case& c : std::vector<Case>{
             {ExportPreset::preset1280x720, {1920, 1080}, EncodedSize{1280, 720}},
             {ExportPreset::preset1280x720, {1080, 1920}, EncodedSize{720, 1280}},
             {ExportPreset::preset1920x1080, {2880, 1800}, EncodedSize{1728, 1080}},  // the short side binds
             {ExportPreset::preset1920x1080, {640, 360}, EncodedSize{640, 360}},
             {ExportPreset::preset3840x2160, {2266, 1274}, EncodedSize{2266, 1274}},
             {ExportPreset::preset960x540, {1001, 501}, EncodedSize{960, 480}},
             {ExportPreset::highestQuality, {1001, 501}, EncodedSize{1000, 500}},
             {ExportPreset::highestQuality, {1, 1}, EncodedSize{2, 2}},
             {ExportPreset::passthrough, {1920, 1080}, std::nullopt},
             {ExportPreset::highestQuality, {kNaN, 1080}, std::nullopt},
             {ExportPreset::preset1920x1080, {0, 1080}, std::nullopt},
         }) {
        SCOPED_TRACE(std::string(ExportPresets::name(c.preset)) + " " + std::to_string(c.render.width) + "x" +
                     std::to_string(c.render.height));
        EXPECT_EQ(ExportPresets::outputSize(c.preset, c.render), c.output);
    }
}

TEST(ExportPresets, LadderStartsAtTheSmallestBoxCoveringTheLongEdge) {
    using P = ExportPreset;
    struct Case {
        Size render;
        std::vector<P> ladder;
    };
    // The limits allow one pixel over: a long edge of 541 still starts at 960x540 while 542 starts
    // at 1280x720, and 1921 still starts at 1920x1080. The long edge counts whichever side it is.
    // A NaN size gets the largest box and the highest quality, so the ladder isn't empty.
    for (const Case& c : std::vector<Case>{
             {{541, 300}, {P::preset960x540, P::preset1280x720, P::preset1920x1080, P::preset3840x2160, P::highestQuality}},
             {{542, 300}, {P::preset1280x720, P::preset1920x1080, P::preset3840x2160, P::highestQuality}},
             {{1280, 800}, {P::preset1280x720, P::preset1920x1080, P::preset3840x2160, P::highestQuality}},
             {{1080, 1921}, {P::preset1920x1080, P::preset3840x2160, P::highestQuality}},
             {{2266, 1274}, {P::preset3840x2160, P::highestQuality}},
             {{kNaN, kNaN}, {P::preset3840x2160, P::highestQuality}},
         }) {
        SCOPED_TRACE(std::to_string(c.render.width) + "x" + std::to_string(c.render.height));
        EXPECT_EQ(ExportPresets::ladderFor(c.render), c.ladder);
    }
}

TEST(ExportPresets, CompatibleWhenTheEncoderIsPresentAndThePictureWithinItsLimits) {
    EXPECT_TRUE(ExportPresets::isCompatible(ExportPreset::highestQuality, {2266, 1274}, true));
    EXPECT_FALSE(ExportPresets::isCompatible(ExportPreset::highestQuality, {2266, 1274}, false));
    // Passthrough needs neither the encoder nor a picture within its limits.
    EXPECT_TRUE(ExportPresets::isCompatible(ExportPreset::passthrough, {20000, 20000}, false));
    EXPECT_FALSE(ExportPresets::isCompatible(ExportPreset::highestQuality, {8194, 1000}, true));
    // Each side alone is within the limit here, but 8192/16 = 512 macroblocks each way make
    // 262,144 in total. In the next case the same picture is first scaled to 2160 x 2160, only 135
    // x 135 macroblocks, so the limits apply to the output size and not to the source.
    EXPECT_FALSE(ExportPresets::isCompatible(ExportPreset::highestQuality, {8192, 8192}, true));  // too many macroblocks
    EXPECT_TRUE(ExportPresets::isCompatible(ExportPreset::preset3840x2160, {8192, 8192}, true));  // scaled into its box
    EXPECT_FALSE(ExportPresets::isCompatible(ExportPreset::preset1920x1080, {kNaN, 1080}, true));
}

TEST(ExportPresets, BitRateIsTheRecordingRuleOfHighOrHighest) {
    EXPECT_EQ(ExportPresets::bitRate(ExportPreset::preset1920x1080, {1920, 1080}, 30),
              RecordingQuality::bitRate(1920, 1080, 30, "high"));
    EXPECT_EQ(ExportPresets::bitRate(ExportPreset::highestQuality, {2266, 1274}, 60),
              RecordingQuality::bitRate(2266, 1274, 60, "highest"));
    // A frame rate that is NaN counts as 30.
    EXPECT_EQ(ExportPresets::bitRate(ExportPreset::highestQuality, {1280, 720}, kNaN),
              RecordingQuality::bitRate(1280, 720, 30, "highest"));
}

} // namespace
