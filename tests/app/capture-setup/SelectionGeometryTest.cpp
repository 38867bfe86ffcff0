// The selection overlay's geometry and gestures, in the view's y-up space.
#include "app/capture-setup/SelectionOverlayModel.h"

#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// Pins down the selection overlay's arithmetic and gesture rules with worked numbers. The gesture
// tests build a model, feed it presses, drags, releases or keys, and read its state back or
// collect what its callbacks report; the geometry and drawing tests call the free functions
// directly. Rectangles are x, y, width and height with y growing upwards, so y is the lower edge.
// Capture rectangles and the button row's place are the exceptions, counted from the top.
constexpr Rect kScreen{0, 0, 1440, 900};

// The ratio is height over width: r16x9 gives 9 / 16 = 0.5625. The table is compared by index, so
// it also fixes the order of the presets.
TEST(AspectRatioPresets, RawValuesRoundTripInOrderAndUnknownTextGivesNone) {
    const std::vector<std::pair<std::string_view, std::optional<double>>> expected{
        {"any", std::nullopt}, {"r16x9", 0.5625}, {"r9x16", 16.0 / 9}, {"r1x1", 1.0},     {"r4x5", 1.25},
        {"r16x10", 0.625},     {"r3x2", 2.0 / 3}, {"r4x3", 0.75},      {"r21x9", 3.0 / 7}};
    ASSERT_EQ(allAspectRatioPresets().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const AspectRatioPreset preset = allAspectRatioPresets()[i];
        EXPECT_EQ(rawValue(preset), expected[i].first);
        EXPECT_EQ(aspectRatioPresetFromRaw(expected[i].first), preset);
        if (expected[i].second) {
            EXPECT_DOUBLE_EQ(*aspectRatio(preset), *expected[i].second);
        } else {
            EXPECT_FALSE(aspectRatio(preset));
        }
    }
    EXPECT_FALSE(aspectRatioPresetFromRaw("16x9"));
}

TEST(SelectionGestures, ARubberBandSettlesFittedOrIsDiscarded) {
    struct Case {
        const char* name;
        AspectRatioPreset preset;
        Point from, to;
        std::optional<Rect> settled;
        bool usable;
    };
    // The minimum is tested on the raw drag, before fitting: 7 wide is discarded, but the flat 100
    // by 8 drag settles at 8 / (16 / 9) = 4.5 wide and is merely not usable. Fitting centres the
    // result: 400 by 400 becomes 400 * 0.5625 = 225 high, starting at 300 + (400 - 225) / 2 =
    // 387.5. Clipping comes after fitting, so the locked square ends 40 wide and 100 high; a free
    // selection is not clipped.
    const std::vector<Case> cases{
        {"seven wide", AspectRatioPreset::any, {100, 100}, {107, 300}, std::nullopt, false},
        {"free", AspectRatioPreset::any, {100, 460}, {740, 100}, Rect{100, 100, 640, 360}, true},
        {"16:9 square", AspectRatioPreset::r16x9, {300, 300}, {700, 700}, Rect{300, 387.5, 400, 225}, true},
        {"9:16 flat", AspectRatioPreset::r9x16, {100, 100}, {200, 108}, Rect{147.75, 100, 4.5, 8}, false},
        {"free past the edge", AspectRatioPreset::any, {1400, 100}, {1500, 200}, Rect{1400, 100, 100, 100}, true},
        {"locked, clipped", AspectRatioPreset::r1x1, {1400, 100}, {1500, 200}, Rect{1400, 100, 40, 100}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionOverlayModel model(SelectionMode::screenshot, true, RecordingOverlayStyle::classicIsland, c.preset,
                                    std::nullopt);
        model.setBounds({kScreen.width, kScreen.height});
        model.mouseDown(c.from);
        model.mouseDragged(c.to);
        ASSERT_TRUE(model.isRubberBanding());
        // Until the release the selection is the plain span of the two points, neither fitted nor
        // clipped.
        EXPECT_EQ(model.currentSelection(), selection::spanned(c.from, c.to));
        model.mouseUp(c.to);
        EXPECT_EQ(model.pendingRect(), c.settled);
        EXPECT_EQ(model.currentSelection().has_value(), c.settled.has_value());
        EXPECT_EQ(model.actionRowSelection().has_value(), c.settled.has_value());
        if (c.settled) {
            EXPECT_EQ(selection::isUsable(*c.settled), c.usable);
        }
    }
}

// Only in the first row does the release itself confirm; in the others onConfirm stays silent
// until confirmSelection. The hudControlled style gets no button row either.
TEST(SelectionGestures, SettlingConfirmsAtOnceOnlyForAScreenshotWithoutButtons) {
    struct Case {
        SelectionMode mode;
        bool showButtons;
        RecordingOverlayStyle style;
        bool confirms, row;
    };
    for (const Case& c : std::vector<Case>{{SelectionMode::screenshot, false, RecordingOverlayStyle::classicIsland, true, false},
                                           {SelectionMode::screenshot, true, RecordingOverlayStyle::classicIsland, false, true},
                                           {SelectionMode::recording, false, RecordingOverlayStyle::classicIsland, false, true},
                                           {SelectionMode::recording, false, RecordingOverlayStyle::hudControlled, false, false}}) {
        SelectionOverlayModel model(c.mode, c.showButtons, c.style, AspectRatioPreset::any, std::nullopt);
        model.setBounds({kScreen.width, kScreen.height});
        std::vector<Rect> confirmed;
        model.onConfirm = [&](const Rect& r) { confirmed.push_back(r); };
        model.mouseDown({10, 10});
        // No drag event comes between: the release point alone completes the rectangle, 40 wide
        // and 50 high.
        model.mouseUp({50, 60});
        const std::vector<Rect> expected = c.confirms ? std::vector<Rect>{Rect{10, 10, 40, 50}} : std::vector<Rect>{};
        EXPECT_EQ(confirmed, expected);
        EXPECT_EQ(model.actionRowSelection().has_value(), c.row);
        model.confirmSelection();  // the row's confirm button
        // The model reports each confirmation it is asked for; where the release has already
        // confirmed, this call makes two.
        EXPECT_EQ(confirmed.size(), c.confirms ? 2u : 1u);
    }
}

TEST(SelectionGestures, PressesOnASettledSelectionResizeMoveOrStartAgain) {
    struct Case {
        const char* name;
        Point press, drag;
        std::optional<Rect> after;  // none: a new rubber band
    };
    const Rect settled{100, 100, 400, 300};
    // A press 14 points off a corner on both axes still resizes, against the far corner at 500,
    // 400: 500 - 50 = 450 wide and 400 - 50 = 350 high. Half a point further in it moves the
    // rectangle instead. A move keeps the size and stops at the bounds, at x 1440 - 400 = 1040 or
    // y 0.
    const std::vector<Case> cases{
        {"corner at 14", {114, 114}, {50, 50}, Rect{50, 50, 450, 350}},
        {"inside at 14.5", {114.5, 114.5}, {214.5, 114.5}, Rect{200, 100, 400, 300}},
        {"outside at 14.5", {85.5, 85.5}, {90, 90}, std::nullopt},
        {"moved past the right edge", {300, 200}, {2000, 200}, Rect{1040, 100, 400, 300}},
        {"moved below the bottom", {300, 200}, {300, -500}, Rect{100, 0, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionOverlayModel model(SelectionMode::screenshot, true, RecordingOverlayStyle::classicIsland,
                                    AspectRatioPreset::any, settled);
        model.setBounds({kScreen.width, kScreen.height});
        model.mouseDown(c.press);
        model.mouseDragged(c.drag);
        if (c.after) {
            EXPECT_EQ(model.pendingRect(), c.after);
            // The drag has already made the change; the release at the same point must leave it as
            // it is.
            model.mouseUp(c.drag);
            EXPECT_EQ(model.pendingRect(), c.after);
        } else {
            EXPECT_FALSE(model.pendingRect());
            EXPECT_TRUE(model.isRubberBanding());
        }
    }
}

TEST(SelectionGeometry, CornerAnchorsResizingAndMoving) {
    // A tiny selection: several corners are within reach; the first of the order wins.
    EXPECT_EQ(selection::resizeAnchorForCorner({105, 105}, {100, 100, 10, 10}), (Point{110, 110}));
    // The pointer is near the lower right corner at 400, 100; the anchor is the opposite one,
    // which stays put.
    EXPECT_EQ(selection::resizeAnchorForCorner({395, 110}, {100, 100, 300, 200}), (Point{100, 300}));
    EXPECT_FALSE(selection::resizeAnchorForCorner({250, 200}, {100, 100, 300, 200}));

    struct Case {
        const char* name;
        AspectRatioPreset preset;
        Point anchor, pointer;
        Rect expected;
    };
    // With a fixed ratio the larger side wins: 100 wide and 300 high makes a square of 300, unless
    // the room from the anchor is less, as 900 - 700 = 200. The minimum of 60 is stronger than the
    // edge: from x 10 leftwards the rectangle reaches 10 - 60 = -50. At 16:9 a height of 60 needs
    // a width of 60 / 0.5625 = 106.67.
    const std::vector<Case> cases{
        {"square from a tall drag", AspectRatioPreset::r1x1, {100, 100}, {200, 400}, {100, 100, 300, 300}},
        {"square clamped by the room", AspectRatioPreset::r1x1, {100, 700}, {200, 1000}, {100, 700, 200, 200}},
        {"free, 60 past the left edge", AspectRatioPreset::any, {10, 100}, {5, 300}, {-50, 100, 60, 200}},
        {"free, tiny drag is 60", AspectRatioPreset::any, {500, 500}, {490, 495}, {440, 440, 60, 60}},
        {"16:9 minimum", AspectRatioPreset::r16x9, {500, 500}, {510, 505}, {500, 500, 106.666666666666671, 60}},
        {"free, room to the top", AspectRatioPreset::any, {100, 800}, {400, 1200}, {100, 800, 300, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect r = selection::resizedRect(c.anchor, c.pointer, kScreen, c.preset);
        EXPECT_NEAR(r.x, c.expected.x, 1e-9);
        EXPECT_NEAR(r.y, c.expected.y, 1e-9);
        EXPECT_NEAR(r.width, c.expected.width, 1e-9);
        EXPECT_NEAR(r.height, c.expected.height, 1e-9);
    }
    // A selection wider than the view is pinned at 0.
    EXPECT_EQ(selection::movedRect({0, 0, 2000, 100}, {10, 10}, {200, 10}, kScreen), (Rect{0, 0, 2000, 100}));
}

TEST(SelectionGeometry, CaptureRectanglesAreInTheDisplaySpaceRoundedHalvesAway) {
    struct Case {
        const char* name;
        Rect global, frame;
        std::optional<Point> origin;
        CaptureRect expected;
    };
    // The y axis is flipped within the frame: on the main screen the upper edge is at 200 + 150.6
    // = 350.6, and 900 - 350.6 = 549.4 rounds to 549. Position and size are rounded separately.
    const std::vector<Case> cases{
        {"main screen", {100, 200, 300.4, 150.6}, {0, 0, 1440, 900}, Point{0, 0}, {100, 549, 300, 151}},
        {"second display", {1930, 100, 200, 100}, {1920, 0, 1280, 1024}, Point{1920, 0}, {1930, 824, 200, 100}},
        {"no display id", {1930, 100, 200, 100}, {1920, 0, 1280, 1024}, std::nullopt, {1930, 824, 200, 100}},
        {"halves", {0.5, 0.5, 10.5, 10.5}, {0, 0, 100, 100}, Point{0, 0}, {1, 89, 11, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selection::captureRect(c.global, c.frame, c.origin), c.expected);
    }
}

TEST(SelectionDrawing, BadgeTextBadgePlaceAndButtonRowPlace) {
    EXPECT_EQ(selection::sizeBadgeText({0, 0, 640.5, 359.5}), "641 x 360");
    EXPECT_EQ(selection::sizeBadgeText({0, 0, 640, 360}), "640 x 360");
    // The badge is 18 wider and 8 higher than its text and sits 6 below the selection: 200 - 22 -
    // 6 = 172. Next, 5 - 28 would leave the view, so it is held at 10.
    EXPECT_EQ(selection::badgeRect({100, 200, 300, 100}, {60, 14}), (Rect{100, 172, 78, 22}));
    EXPECT_EQ(selection::badgeRect({100, 5, 300, 100}, {60, 14}).y, 10);
    EXPECT_EQ(selection::instructionText(SelectionMode::screenshot), "Drag to select a screenshot area");
    EXPECT_EQ(selection::instructionText(SelectionMode::recording), "Drag to select a recording area");

    struct Case {
        const char* name;
        Rect selection;
        selection::RowPlacement expected;
    };
    const Size view{1440, 900};
    // The first number is the row's top counted from the view's top, the second its left edge.
    // Below: 900 - 200 + 12 = 712, and 700 - 200 = 500. Above: the selection's top is at 900 - 360
    // = 540, less 48 makes 492. With room on neither side the row is held at 900 - 48 = 852.
    const std::vector<Case> cases{
        {"below", {100, 200, 600, 300}, {712, 500}},
        {"above when 60 from the bottom", {100, 60, 600, 300}, {492, 500}},
        {"against the bottom", {100, 40, 600, 860}, {852, 500}},
        {"leading edge held at 12", {0, 200, 150, 100}, {712, 12}},
        {"right end held 12 inside", {1000, 200, 440, 100}, {712, 1228}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selection::actionRowPlacement(c.selection, view), c.expected);
    }
}

TEST(SelectionDrawing, TheBadgeKeepsClearOfAnAspectSheetAndOfTheCornerHandle) {
    const Size text{60, 14};
    struct Case {
        const char* name;
        Rect selection, sheet;
        Rect expected;
    };
    // In the first case the usual place, y 238 - 28 = 210, would overlap the sheet, which reaches
    // up to 224. In the last, the spot inside the corner at 110, 15 overlaps it too, so the badge
    // goes 6 above the sheet: 16 + 64 + 6 = 86.
    for (const Case& c : std::vector<Case>{
             // The sheet 14 under the selection and centred: the badge goes inside the lower-left corner.
             {"centred sheet", {352, 238, 576, 324}, {380, 160, 520, 64}, {362, 248, 78, 22}},
             // A wide selection's sheet starts right of the badge: the badge stays.
             {"sheet to the right", {0, 300, 1400, 100}, {440, 222, 520, 64}, {0, 272, 78, 22}},
             // Held at the screen's bottom, the sheet over the selection's corner too: above that sheet.
             {"both held at the bottom", {100, 5, 300, 400}, {20, 16, 520, 64}, {110, 86, 78, 22}},
         }) {
        SCOPED_TRACE(c.name);
        const Rect badge = selection::badgeRect(c.selection, text, c.sheet);
        EXPECT_EQ(badge, c.expected);
        EXPECT_FALSE(badge.intersects(c.sheet));
        // The lower-left handle: a circle of radius 5 on the corner, with its rim.
        const Rect handle{c.selection.minX() - 6, c.selection.minY() - 6, 12, 12};
        // In the second case the badge's top and the handle's lower edge are both at 294; edges
        // that only touch must not count as intersecting.
        EXPECT_FALSE(badge.intersects(handle)) << "under the corner handle";
    }
}

TEST(ScreenHelpers, TheScreenUnderThePointerIsTheFirstHoldingIt) {
    // A frame holds its left edge but not its right or upper one, so x 1920 belongs to the second
    // frame and y 1080 to neither.
    const std::vector<Rect> frames{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    EXPECT_EQ(selection::frameContaining(frames, {1920, 10}), 1u);
    EXPECT_EQ(selection::frameContaining(frames, {1919.5, 10}), 0u);
    EXPECT_FALSE(selection::frameContaining(frames, {-1, 10}));
    EXPECT_FALSE(selection::frameContaining(frames, {10, 1080}));
}

TEST(SelectionGestures, EscapeAndAPlainPeriodCancel) {
    struct Case {
        bool escape;
        const char* text;
        bool cancels;
    };
    // The escape flag or the text decides, and keyDown returns false for a key it leaves alone.
    for (const Case& c : std::vector<Case>{{true, "", true}, {false, ".", true}, {false, ",", false}, {false, "", false}}) {
        SelectionOverlayModel model(SelectionMode::screenshot, false, RecordingOverlayStyle::classicIsland,
                                    AspectRatioPreset::any, std::nullopt);
        int cancels = 0;
        model.onCancel = [&] { ++cancels; };
        EXPECT_EQ(model.keyDown(c.escape, c.text), c.cancels);
        EXPECT_EQ(cancels, c.cancels ? 1 : 0);
    }
}

// The recording HUD confirms its overlay with the options it holds; Return there is left alone.
TEST(SelectionGestures, ReturnConfirmsASettledSelectionWhereTheOverlayConfirmsItself) {
    using M = SelectionMode;
    using S = RecordingOverlayStyle;
    struct Case {
        M mode;
        S style;
        std::optional<Rect> settled;
        bool confirms;
    };
    const Rect settled{100, 100, 300, 200};
    const Case cases[] = {{M::screenshot, S::classicIsland, settled, true},
                          {M::screenshot, S::classicIsland, std::nullopt, false},
                          {M::recording, S::classicIsland, settled, true},
                          {M::recording, S::aspectSheet, settled, true},
                          {M::recording, S::hudControlled, settled, false}};
    for (const Case& c : cases) {
        // The initial rectangle is settled without a release, so whatever is recorded comes from
        // the Return key.
        SelectionOverlayModel model(c.mode, false, c.style, AspectRatioPreset::any, c.settled);
        std::vector<Rect> confirmed;
        model.onConfirm = [&](const Rect& rect) { confirmed.push_back(rect); };
        EXPECT_EQ(model.confirmKeyDown(), c.confirms) << static_cast<int>(c.style);
        EXPECT_EQ(confirmed, c.confirms ? std::vector<Rect>{settled} : std::vector<Rect>{});
    }
}

} // namespace
