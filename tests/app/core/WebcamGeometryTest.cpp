/*
 * Pins the arithmetic behind the webcam bubble, from corner spellings and window sizes to docking,
 * gestures, stored sizes and placement in an area. The tests call functions with plain values and
 * share only the three shape constants, so they can run in any order. Within a test one result may
 * feed the next call, as a clamped width feeds the docked frame. Frames have their origin at the
 * bottom left with y growing upwards, and the expected positions depend on that.
 */
#include "app/core/AppSettings.h"
#include "app/core/WebcamCorner.h"
#include "app/core/WebcamGeometry.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::WebcamGeometry;

namespace {
constexpr auto circle = WebcamShapePreset::circle;
constexpr auto portrait = WebcamShapePreset::roundedPortrait3x4;
constexpr auto fade = WebcamShapePreset::screenSideFade;
} // namespace

// Text written in either spelling must read back as the same corner. Matching is exact, so another
// case, an underscore or a leading space gives no corner instead of a near match.
TEST(WebcamCornerTest, OneParserReadsBothSpellingsExactly) {
    for (const auto corner : allWebcamCorners) {
        EXPECT_EQ(parseWebcamCorner(rawValue(corner)), corner) << rawValue(corner);
        EXPECT_EQ(parseWebcamCorner(positionText(corner)), corner) << positionText(corner);
    }
    EXPECT_EQ(rawValue(WebcamCorner::topRight), "topRight");
    EXPECT_EQ(positionText(WebcamCorner::topRight), "top-right");
    EXPECT_EQ(rawValue(WebcamCorner::leftEdge), "left-edge");
    for (const char* unknown : {"TopRight", "top_right", "", "right", "bottomright", " top-left"})
        EXPECT_FALSE(parseWebcamCorner(unknown)) << unknown;
    EXPECT_TRUE(isScreenEdge(WebcamCorner::leftEdge));
    EXPECT_FALSE(isScreenEdge(WebcamCorner::bottomLeft));
}

TEST(WebcamCornerTest, SettingsKeepTheOptionsSpelling) {
    const UserFolders folders{.home = "/home/u", .pictures = "/home/u/Pictures", .data = "/home/u/.local/share"};
    // The spelling topRight is rewritten with a dash, and an unknown or empty text falls back to
    // bottom-left.
    for (const auto& [stored, kept] : std::vector<std::pair<std::string, std::string>>{
             {"topRight", "top-right"}, {"right-edge", "right-edge"}, {"bottom-right", "bottom-right"},
             {"nowhere", "bottom-left"}, {"", "bottom-left"}}) {
        AppSettings settings = AppSettings::defaults(folders);
        settings.recordingWebcamPosition = stored;
        EXPECT_EQ(settings.normalized(folders).recordingWebcamPosition, kept) << stored;
    }
}

TEST(WebcamGeometryTest, BubbleWindowSizesAndLimits) {
    // Construction: 1000 → a 720 circle, a 1000 fade until docked, a 60 portrait → 80 × 106.67.
    EXPECT_EQ(initialBaseSize(circle, 1000), 720);
    EXPECT_EQ(initialBaseSize(fade, 1000), 1000);
    EXPECT_EQ(initialBaseSize(portrait, 60), 80);
    const Size small = roundWindowSize(portrait, 80);
    EXPECT_EQ(small.width, 80);
    EXPECT_NEAR(small.height, 106.67, 0.01);
    // The floor here is 48, below the 80 that the base size functions give, so an unclamped size
    // can still make a smaller window.
    EXPECT_EQ(roundWindowSize(circle, 20).width, 48);

    EXPECT_EQ(clampedBaseSize(circle, 50, std::nullopt), 80);
    EXPECT_EQ(clampedBaseSize(fade, 5000, Rect{0, 0, 1440, 900}), 1440);
    EXPECT_EQ(clampedBaseSize(fade, 5000, std::nullopt), 4096);
    EXPECT_EQ(clampedBaseSize(fade, 200, Rect{0, 0, 100, 900}), 120);  // the minimum wins

    // A 200 circle turned into a portrait is 220 × 293.33 with its top-left corner kept.
    const double base = baseSizeForNewShape(portrait, 200);
    // The top edge is y + height = 600, so the taller frame has to start lower, at 600 − 293.33 =
    // 306.67, for the top to stay.
    const Rect frame = keepingTopLeft(Rect{50, 400, 200, 200}, roundWindowSize(portrait, base));
    EXPECT_EQ(frame.x, 50);
    EXPECT_NEAR(frame.maxY(), 600, 1e-9);
    EXPECT_NEAR(frame.height, 293.33, 0.01);
    EXPECT_EQ(baseSizeForNewShape(fade, 200), 280);
    EXPECT_EQ(baseSizeForNewShape(circle, 200), 200);
}

TEST(WebcamGeometryTest, DockingTheFadeStrip) {
    const Rect screen{0, 0, 100, 800};
    EXPECT_EQ(dockSide(WebcamCorner::topLeft), WebcamCorner::rightEdge);
    EXPECT_EQ(dockSide(WebcamCorner::leftEdge), WebcamCorner::leftEdge);
    const double width = clampedBaseSize(fade, 280, screen);
    EXPECT_EQ(fadeMaximumWidth(screen), 120);
    // The minimum width of 120 beats the screen's 100. The docked side stays at 100, so x is 100 −
    // 120 = −20 and the strip sticks out on the left.
    EXPECT_EQ(dockedFrame(screen, WebcamCorner::rightEdge, width), (Rect{-20, 0, 120, 800}));
    EXPECT_EQ(dockedFrame(Rect{10, 20, 1440, 900}, WebcamCorner::leftEdge, 300), (Rect{10, 20, 300, 900}));
    // The gaps are 24 at the right (1920 − 200 − 24 = 1696) and 140 at the bottom (30 + 140 =
    // 170).
    EXPECT_EQ(bottomRightPlacement(Rect{0, 30, 1920, 1050}, Size{200, 200}), (Point{1696, 170}));
}

TEST(WebcamGeometryTest, FadeMaskStops) {
    struct Case { WebcamCorner side; int strength; double middle; };
    // The right edge values fit 0.12 + 0.58 × strength / 100, so 40 gives 0.12 + 0.232 = 0.352.
    // The left edge mirrors them, 1 − 0.352 = 0.648, and a strength of 250 counts as 100.
    for (const Case c : {Case{WebcamCorner::rightEdge, 40, 0.352}, Case{WebcamCorner::leftEdge, 40, 0.648},
                         Case{WebcamCorner::rightEdge, 0, 0.12}, Case{WebcamCorner::leftEdge, 0, 0.88},
                         Case{WebcamCorner::rightEdge, 100, 0.70}, Case{WebcamCorner::leftEdge, 100, 0.30},
                         Case{WebcamCorner::leftEdge, 250, 0.30}}) {
        const auto stops = fadeStops(c.side, c.strength);
        EXPECT_NEAR(stops[1].location, c.middle, 1e-9) << c.strength;
        const bool left = c.side == WebcamCorner::leftEdge;
        EXPECT_EQ(stops[0].opacity, left ? 1 : 0);  // solid at the screen edge, clear inwards
        EXPECT_EQ(stops[2].opacity, left ? 0 : 1);
    }
}

TEST(WebcamGeometryTest, GripZoneAndResizeGestures) {
    const Size bubble{200, 200};
    // The round grip is at the bottom right and excludes its limit: 21.9 from the side is inside,
    // 22 is not. The fade's grip runs along the side facing away from the docked edge and includes
    // the 22.
    EXPECT_TRUE(inGripZone(circle, WebcamCorner::rightEdge, bubble, Point{200 - 21.9, 0}));
    EXPECT_FALSE(inGripZone(circle, WebcamCorner::rightEdge, bubble, Point{200 - 22, 0}));
    EXPECT_FALSE(inGripZone(circle, WebcamCorner::rightEdge, bubble, Point{200, 200}));  // top right
    EXPECT_TRUE(inGripZone(fade, WebcamCorner::rightEdge, bubble, Point{22, 150}));
    EXPECT_FALSE(inGripZone(fade, WebcamCorner::rightEdge, bubble, Point{22.1, 150}));
    EXPECT_TRUE(inGripZone(fade, WebcamCorner::leftEdge, bubble, Point{178, 10}));

    // The vertical move counts downwards here, unlike y in the frames. Half the sum of both moves
    // fits these cases: 200 + (40 + 40) / 2 = 240, while 700 + 100 = 800 is cut to 720.
    EXPECT_EQ(resizedRoundBaseSize(200, 40, 40), 240);   // right and down
    EXPECT_EQ(resizedRoundBaseSize(200, 40, -40), 200);  // right and up cancel
    EXPECT_EQ(resizedRoundBaseSize(700, 200, 0), 720);
    EXPECT_EQ(resizedRoundBaseSize(100, -200, 0), 80);

    // The free side follows the pointer, so the same 50 to the right widens a strip docked left
    // and narrows one docked right.
    EXPECT_EQ(resizedFadeWidth(300, 50, WebcamCorner::leftEdge, 120, 1440), 350);
    EXPECT_EQ(resizedFadeWidth(300, 50, WebcamCorner::rightEdge, 120, 1440), 250);
    EXPECT_EQ(resizedFadeWidth(300, -2000, WebcamCorner::rightEdge, 120, 1440), 1440);
    // The docked side stays at 1140 + 300 = 1440, so x becomes 1440 − 250 = 1190.
    EXPECT_EQ(resizedFadeFrame(Rect{1140, 0, 300, 900}, WebcamCorner::rightEdge, 250), (Rect{1190, 0, 250, 900}));
}

TEST(WebcamGeometryTest, DraggingTheStripAcrossTheMiddleRedocksIt) {
    const Rect dock{0, 0, 1440, 900};
    const Rect start{1140, 0, 300, 900};  // centre 1290
    EXPECT_EQ(movedFade(start, -500, dock, 120, 1440).side, WebcamCorner::rightEdge);  // 790 ≥ 720
    const FadeMove moved = movedFade(start, -600, dock, 120, 1440);                    // 690 < 720
    EXPECT_EQ(moved.side, WebcamCorner::leftEdge);
    // The drag alone would leave x at 1140 − 600 = 540; docking on the new side puts it at 0.
    EXPECT_EQ(moved.frame, (Rect{0, 0, 300, 900}));
}

TEST(WebcamGeometryTest, CameraMenuStoredSizes) {
    const Rect wide{0, 0, 1200.7, 800};
    EXPECT_EQ(clampedStoredSize(50, storedSizeUpperBound(circle, wide)), 88);
    EXPECT_EQ(clampedStoredSize(1000, storedSizeUpperBound(circle, wide)), 720);
    EXPECT_EQ(clampedStoredSize(1000, storedSizeUpperBound(fade, wide)), 1000);
    // The fade's upper bound does not drop below 280 even on a screen of 200. On the wider one it
    // is the width cut to a whole number.
    EXPECT_EQ(storedSizeUpperBound(fade, Rect{0, 0, 200, 100}), 280);
    EXPECT_EQ(storedSizeUpperBound(fade, wide), 1200);

    // The shape can change the position too: the fade needs an edge, and a round shape trades an
    // edge for bottomRight but keeps a corner. The size is lifted to 280 or 220, or cut to 720.
    EXPECT_EQ(choosingShape(fade, 136, WebcamCorner::bottomLeft), (ShapeChoice{280, WebcamCorner::rightEdge}));
    EXPECT_EQ(choosingShape(circle, 280, WebcamCorner::rightEdge), (ShapeChoice{280, WebcamCorner::bottomRight}));
    EXPECT_EQ(choosingShape(portrait, 100, WebcamCorner::topLeft), (ShapeChoice{220, WebcamCorner::topLeft}));
    EXPECT_EQ(choosingShape(portrait, 900, WebcamCorner::leftEdge), (ShapeChoice{720, WebcamCorner::bottomRight}));

    // The width is cut to a whole number before it is compared with the stored 136, which is why
    // 136.7 counts as unchanged.
    EXPECT_EQ(storedSizeFromBubble(88.9, 136, 720), 88);
    EXPECT_EQ(storedSizeFromBubble(136.7, 136, 720), std::nullopt);  // nothing to save
    EXPECT_EQ(storedSizeFromBubble(800, 136, 720), 720);

    EXPECT_EQ(roundedSliderValue(57.5), 58);
    EXPECT_EQ(clampedFadeIntensity(roundedSliderValue(101)), 100);
    EXPECT_EQ(roundedSliderValue(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(WebcamGeometryTest, BubbleInTheCaptureArea) {
    const Rect capture{100, 100, 800, 600};
    const Size bubble{136, 136};
    EXPECT_EQ(originInCaptureArea(WebcamCorner::bottomLeft, capture, bubble), (Point{116, 116}));
    EXPECT_EQ(originInCaptureArea(WebcamCorner::topRight, capture, bubble), (Point{748, 548}));
    EXPECT_EQ(originInCaptureArea(WebcamCorner::leftEdge, capture, bubble), (Point{748, 116}));  // bottom right
    // The region counts y down from the top, so it is flipped: 1080 − 20 − 200 = 860.
    EXPECT_EQ(screenRectFromRegion(CaptureRect{10, 20, 300, 200}, 1080), (Rect{10, 860, 300, 200}));
}

TEST(WebcamGeometryTest, BubbleInsideTheSelection) {
    struct Case { Rect selection; std::int64_t size; std::optional<std::string> shape; std::string position; Rect frame; };
    const Rect sel{100, 100, 800, 450};
    // A margin of 16 at each end caps the third bubble at 300 − 32 = 268. In the 20 × 20 selection
    // the floor of 48 wins, so the frame hangs out below: 20 − 48 − 16 = −44. A missing or unknown
    // shape gets a square frame.
    for (const auto& c : {
             Case{sel, 120, "circle", "bottom-right", {764, 116, 120, 120}},
             Case{sel, 120, "rounded-portrait-3x4", "bottom-right", {764, 116, 120, 160}},
             Case{Rect{0, 0, 400, 300}, 600, "circle", "bottom-left", {16, 16, 268, 268}},
             Case{Rect{0, 0, 20, 20}, 120, std::nullopt, "top-left", {16, -44, 48, 48}},
             Case{sel, 10, "circle", "bottom-left", {116, 116, 48, 48}},
             Case{sel, 120, "oval", "top-right", {764, 414, 120, 120}},
             Case{sel, 120, "circle", "topRight", {764, 414, 120, 120}},
             Case{sel, 120, "screen-side-fade", "right-edge", {116, 116, 120, 120}},
         }) {
        const Rect frame = selectionBubbleFrame(c.selection, c.size, c.shape, c.position);
        EXPECT_NEAR(frame.x, c.frame.x, 1e-9) << c.position << " " << c.size;
        EXPECT_NEAR(frame.y, c.frame.y, 1e-9) << c.position << " " << c.size;
        EXPECT_NEAR(frame.width, c.frame.width, 1e-9) << c.position << " " << c.size;
        EXPECT_NEAR(frame.height, c.frame.height, 1e-9) << c.position << " " << c.size;
    }
}
