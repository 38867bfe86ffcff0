// Destinations, fill and preset choice: the export's decisions without a movie.
#include "app/export/ExportDestinations.h"
#include "app/export/ExportEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace brimlark;

namespace {
// These tests pin the choices made before an export touches a movie: the size and length limit of
// a destination, the scale and offset that fill it, the encoder preset, and the texts for errors
// and the log. Most of them run a table of cases through one function, and expected values are
// written out instead of being computed by the code under test. The preset tests pass in a
// callback that records each question, so the order of the search is checked along with its
// answer.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using D = ExportDestination;
using P = ExportPreset;
} // namespace

TEST(ExportDestinations, SizesLimitsAndFileNames) {
    struct Case {
        D destination;
        Size size;
        std::optional<double> limit;
        const char* name;
    };
    const Case cases[] = {
        {D::youtube, {1920, 1080}, {}, "Demo.youtube.mp4"},   {D::tiktok, {1080, 1920}, 180, "Demo.tiktok.mp4"},
        {D::reels, {1080, 1920}, 90, "Demo.reels.mp4"},       {D::x, {1920, 1080}, 140, "Demo.x.mp4"},
        {D::linkedin, {1920, 1080}, {}, "Demo.linkedin.mp4"}, {D::internalLink, {1920, 1080}, {}, "Demo.internalLink.mp4"},
        {D::file, {1920, 1200}, {}, "Demo.file.mp4"},
    };
    for (const auto& c : cases) {
        // The source is 16:10 while the fixed landscape sizes are 16:9, so a file export that
        // ignored the source shape would show 1080 rows here instead of 1200.
        const auto format = destinationFormat(c.destination, 2880, 1800);
        EXPECT_EQ(format.renderSize, c.size) << c.name;
        EXPECT_EQ(format.maxSeconds, c.limit) << c.name;
        EXPECT_EQ(format.fixedSize, c.destination != D::file) << c.name;
        EXPECT_EQ(exportFileName("Demo", c.destination), c.name);
    }
}

TEST(ExportDestinations, TheFileSizeFollowsTheSourceShape) {
    struct Case {
        double w, h;
        Size size;
    };
    // The longer side becomes 1920 and the other follows: 1000x1000 gives 1920x1920. A zero or NaN
    // side falls back to 1920x1080. For 1e6x1 the short side works out at about 0.002, and the
    // expected 2 shows the lower bound that keeps a picture from vanishing.
    const Case cases[] = {
        {2880, 1800, {1920, 1200}}, {1080, 1920, {1080, 1920}}, {-1280, 720, {1920, 1080}}, {1000, 1000, {1920, 1920}},
        {0, 800, {1920, 1080}},     {kNaN, 800, {1920, 1080}},   {1280, 0, {1920, 1080}},    {1e6, 1, {1920, 2}},
        {1001, 333, {1920, 639}},  // 638.7 rounds up
    };
    for (const auto& c : cases) EXPECT_EQ(fileRenderSize(c.w, c.h), c.size) << c.w << "x" << c.h;
}

TEST(ExportDestinations, FillCoversTheDestinationAndCutsEvenly) {
    struct Case {
        D destination;
        double w, h;
        std::optional<FillTransform> fill;
    };
    // The scale is the larger of the two side ratios, and the overhang is split evenly. For
    // 1280x800 into 1080x1920 the ratios are 0.84 and 2.4, so the width grows to 3072 and tx is
    // (1080 - 3072) / 2 = -996. Shapes within 0.01 of the destination's need no fill; 1146 / 2000
    // = 0.573 is just outside.
    const Case cases[] = {
        {D::youtube, 1280, 800, FillTransform{1.5, 0, -60}},  // 1920 × 1200: 60 rows cut top and bottom
        {D::youtube, 1920, 1080, {}},
        {D::tiktok, 1080, 1920, {}},
        {D::youtube, 2000, 1145, {}},  // 0.5725: exactly 0.01 from 0.5625
        {D::youtube, 2000, 1105, {}},  // 0.5525
        {D::youtube, 2000, 1146, FillTransform{0.96, 0, (1080 - 1146 * 0.96) / 2}},
        {D::reels, 1280, 800, FillTransform{2.4, (1080 - 1280 * 2.4) / 2, 0}},
        {D::file, 1280, 800, {}},
        {D::youtube, 0, 800, {}},
        {D::youtube, kNaN, 800, {}},
    };
    for (const auto& c : cases) {
        const auto fill = fillTransform(c.destination, c.w, c.h);
        // This must stop the test on a mismatch, because the comparisons below dereference the
        // expected value whenever a fill came back.
        ASSERT_EQ(fill.has_value(), c.fill.has_value()) << c.w << "x" << c.h;
        if (!fill) continue;
        EXPECT_DOUBLE_EQ(fill->scale, c.fill->scale);
        EXPECT_DOUBLE_EQ(fill->tx, c.fill->tx);
        EXPECT_DOUBLE_EQ(fill->ty, c.fill->ty);
    }
}

TEST(ExportDestinations, PickPresetStepsDownFromTheTarget) {
    struct Case {
        Size target;
        std::set<P> compatible;
        P picked;
        std::vector<P> asked;
    };
    const std::set<P> all = {P::preset3840x2160, P::preset1920x1080, P::preset1280x720, P::preset960x540,
                             P::highestQuality, P::passthrough};
    // The longer side of the target picks the first rung, so portrait 1080x1920 starts at the same
    // preset as landscape. A target below 960, such as 640x360, goes straight to highestQuality.
    // Passthrough is the last resort and is returned without being asked about, which is why it
    // appears in no asked list.
    const Case cases[] = {
        {{1920, 1080}, all, P::preset1920x1080, {P::preset1920x1080}},
        {{1080, 1920}, all, P::preset1920x1080, {P::preset1920x1080}},
        {{1280, 720}, all, P::preset1280x720, {P::preset1280x720}},
        {{3840, 2160}, all, P::preset3840x2160, {P::preset3840x2160}},
        {{640, 360}, all, P::highestQuality, {P::highestQuality}},
        {{640, 360}, {}, P::passthrough, {P::highestQuality}},
        {{1920, 1080}, {P::preset960x540}, P::preset960x540,
         {P::preset1920x1080, P::preset1280x720, P::preset960x540}},
        {{1920, 1200}, {}, P::passthrough,
         {P::preset1920x1080, P::preset1280x720, P::preset960x540, P::highestQuality}},
    };
    for (const auto& c : cases) {
        std::vector<P> asked;
        // Recording every question proves that the search stops at the first compatible preset and
        // skips the rungs above the target.
        const P picked = pickPreset(c.target, [&](P preset) {
            asked.push_back(preset);
            return c.compatible.contains(preset);
        });
        EXPECT_EQ(picked, c.picked) << c.target.width << "x" << c.target.height;
        EXPECT_EQ(asked, c.asked) << c.target.width << "x" << c.target.height;
    }
}

TEST(ExportDestinations, TheCameraLadderStepsUpAndEndsUntested) {
    struct Case {
        Size render;
        std::set<P> compatible;
        P picked;
        std::vector<P> asked;
    };
    // Unlike pickPreset, this search climbs: 540x300 starts at the 960 rung and goes up until one
    // fits. A render larger than every rung, such as 4000x3000, tries only the top one. When
    // nothing fits, highestQuality is returned without a question.
    const Case cases[] = {
        {{1280, 800}, {P::preset1280x720}, P::preset1280x720, {P::preset1280x720}},
        {{540, 300}, {P::preset1920x1080}, P::preset1920x1080,
         {P::preset960x540, P::preset1280x720, P::preset1920x1080}},
        {{1080, 1920}, {}, P::highestQuality, {P::preset1920x1080, P::preset3840x2160}},
        {{4000, 3000}, {}, P::highestQuality, {P::preset3840x2160}},
    };
    for (const auto& c : cases) {
        std::vector<P> asked;
        EXPECT_EQ(webcamPreset(c.render, [&](P preset) {
                      asked.push_back(preset);
                      return c.compatible.contains(preset);
                  }),
                  c.picked);
        EXPECT_EQ(asked, c.asked) << c.render.width;
    }
}

TEST(ExportSheetError, TextsAndTheFrameBakeLine) {
    EXPECT_EQ(ExportSheetError::sessionFailedError("disk full").message(), "Export failed: disk full");
    EXPECT_EQ(ExportSheetError::missingVideoTrackError().message(),
              "This file has no picture, so it can't be exported as a movie.");
    EXPECT_EQ(ExportSheetError::noCompatiblePresetError().message(), "No compatible export preset for this asset.");
    EXPECT_EQ(ExportSheetError::unknownError().message(), "Export failed for an unknown reason.");

    FrameStyle style = FrameStyle::enabledDefault();
    style.background = FrameBackground::gradient("aurora");
    EXPECT_EQ(frameBakeLogLine(style), "[frame-bake] exportRecording: shouldFrame=true background=gradient(aurora)");
    style.enabled = false;
    // The log line names a gradient but leaves out an image's path, so a user's folder and file
    // names stay out of the log. A disabled style still reports its background.
    style.background = FrameBackground::image("/home/me/secret.png");
    EXPECT_EQ(frameBakeLogLine(style), "[frame-bake] exportRecording: shouldFrame=false background=image");
    EXPECT_EQ(frameBakeLogLine(std::nullopt), "[frame-bake] exportRecording: shouldFrame=false background=nil");
}
