/*
 * Checks the frame drawn around a screenshot: its geometry, derived from the image size, and its
 * two-colour gradient. The geometry and end point tests compare against worked numbers. The random
 * pick test feeds each chosen preset index back into the next call, since the previous pick is
 * what the generator must avoid.
 */
#include "app/editors/FrameGradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace brimlark;

TEST(FrameGeometry, MarginAndCornersFollowTheShorterSideWithinTheirBounds) {
    struct Case {
        QSize image;
        double pad, radius;
        QSizeF canvas;
        int pixelPad;
    };
    // The first row scales with the shorter side, 1080: 0.11 × 1080 = 118.8 and 0.025 × 1080 = 27.
    // The margin is added on both sides, so the canvas is 1920 + 2 × 118.8 = 2157.6 wide.
    const Case cases[] = {
        {{1920, 1080}, 118.8, 27, {2157.6, 1317.6}, 119},
        {{400, 300}, 56, 12, {512, 412}, 56},      // both at their minimum
        {{4000, 3000}, 180, 28, {4360, 3360}, 180}, // both at their maximum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image.width());
        const auto geometry = FrameGeometry::forImage(c.image);
        EXPECT_NEAR(geometry.pad, c.pad, 1e-9);
        EXPECT_NEAR(geometry.cornerRadius, c.radius, 1e-9);
        EXPECT_NEAR(geometry.canvasSize(c.image).width(), c.canvas.width(), 1e-9);
        EXPECT_NEAR(geometry.canvasSize(c.image).height(), c.canvas.height(), 1e-9);
        EXPECT_EQ(geometry.pixelPad(), c.pixelPad);
        EXPECT_NEAR(geometry.shadowBlur, c.pad * 0.34, 1e-9);
        EXPECT_NEAR(geometry.shadowOffsetUp, c.pad * 0.18, 1e-9);
    }
}

TEST(FrameGradient, PresetsReadAsTheirListedColours) {
    EXPECT_EQ(FrameGradient::preset(0).first, QColor(0xff, 0x9a, 0x9e));
    EXPECT_EQ(FrameGradient::preset(23).second, QColor(0xf5, 0x57, 0x6c));
    // The random pick test below relies on this too: with two equal colours, listed and reversed
    // order could not be told apart.
    for (std::size_t i = 0; i < FrameGradient::kPresetCount; ++i)
        EXPECT_NE(FrameGradient::preset(i).first, FrameGradient::preset(i).second) << i;
}

TEST(FrameGradient, SeededPicksNeverRepeatAPresetAndKeepTheAngleInRange) {
    // A fixed seed gives the engine the same number sequence on every run.
    std::mt19937 generator(48);
    std::optional<std::size_t> previous;
    std::set<std::size_t> seen;
    int listedOrder = 0, reversedOrder = 0;
    for (int i = 0; i < 2000; ++i) {
        const auto pick = FrameGradient::random(previous, generator);
        // Has to hold before the index is passed to preset() below.
        ASSERT_LT(pick.presetIndex, FrameGradient::kPresetCount);
        // Only the directly preceding pick is excluded; an older preset may come back. The first
        // round has no previous pick.
        if (previous) {
            ASSERT_NE(pick.presetIndex, *previous);
        }
        ASSERT_GE(pick.gradient.angleDegrees, 20);
        ASSERT_LE(pick.gradient.angleDegrees, 160);
        const auto [first, second] = FrameGradient::preset(pick.presetIndex);
        if (pick.gradient.start == first && pick.gradient.end == second) {
            ++listedOrder;
        } else if (pick.gradient.start == second && pick.gradient.end == first) {
            ++reversedOrder;
        } else {
            ADD_FAILURE() << "colours not from preset " << pick.presetIndex;
        }
        seen.insert(pick.presetIndex);
        previous = pick.presetIndex;
    }
    // 2000 rounds must reach every preset, and both colour orders must turn up.
    EXPECT_EQ(seen.size(), FrameGradient::kPresetCount);
    EXPECT_GT(listedOrder, 0);
    EXPECT_GT(reversedOrder, 0);
}

TEST(FrameGradient, EndPointsRunThroughTheCentreAtTheAngle) {
    const QRectF rect(10, 20, 300, 400);  // half diagonal 250
    struct Case {
        double angle;
        QPointF start, end;
    };
    // The centre is (160, 220) and each end lies 250 from it, so 90° runs from y = 220 − 250 = −30
    // to 470. The ends may fall outside the rectangle. As y grows downwards, 90° points to the
    // bottom.
    const Case cases[] = {
        {90, {160, -30}, {160, 470}},  // top to bottom
        {0, {-90, 220}, {410, 220}},   // left to right
        {180, {410, 220}, {-90, 220}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        const auto [start, end] = FrameGradient{Qt::red, Qt::blue, c.angle}.endPoints(rect);
        EXPECT_NEAR(start.x(), c.start.x(), 1e-9);
        EXPECT_NEAR(start.y(), c.start.y(), 1e-9);
        EXPECT_NEAR(end.x(), c.end.x(), 1e-9);
        EXPECT_NEAR(end.y(), c.end.y(), 1e-9);
    }
}
