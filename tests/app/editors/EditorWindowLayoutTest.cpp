/*
 * Checks the sizing rules behind an editor window: how large it opens, which zoom a reset gives,
 * and when a view is refitted to its canvas. The tests walk tables of cases, passing each row to
 * the function under test. Table results are compared within 1e-9 because they come from
 * floating-point ratios.
 */
#include "app/editors/EditorWindowLayout.h"

#include <gtest/gtest.h>

using namespace brimlark;

TEST(EditorWindowLayout, WindowSizeFollowsCanvasAndScreenWithinTheMinimum) {
    struct Case {
        const char* name;
        QSizeF canvas;
        std::optional<QSizeF> screen;
        bool sidebar;
        QSizeF expected;
    };
    const QSizeF laptop(1512, 944);
    // 907.2 is 0.6 of the 1512 wide screen. On the 700 wide screen the width drops to 644, below
    // the 760 a small shot otherwise gets, while the height stays at 480.
    const Case cases[] = {
        {"large shot", {2880, 1800}, laptop, false, {907.2, 670.4}},
        {"small shot", {600, 400}, laptop, false, {760, 480}},
        {"sidebar widens", {800, 600}, laptop, true, {800, 480}},
        {"sidebar bounded by screen", {2880, 1800}, laptop, true, {907.2, 670.4}},
        {"no screen", {2880, 1800}, std::nullopt, false, {768, 584}},
        {"narrow screen", {600, 400}, QSizeF(700, 500), false, {644, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QSizeF size = editorWindowSize(c.canvas, c.screen, c.sidebar);
        EXPECT_NEAR(size.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(size.height(), c.expected.height(), 1e-9);
    }
}

TEST(EditorWindowLayout, ResetZoomFitsButNeverMagnifies) {
    struct Case {
        QSizeF visible, canvas;
        std::optional<double> expected;
    };
    // The smaller side ratio wins: 1600 × 900 in 800 × 600 gives min(0.5, 0.667) = 0.5. A zero
    // width gives no value.
    const Case cases[] = {
        {{800, 600}, {400, 300}, 1.0},        // small shot: 1, never larger
        {{800, 600}, {1600, 900}, 0.5},
        {{800, 600}, {1600, 3000}, 0.2},
        {{100, 100}, {100000, 100}, 0.1},     // held at the lowest magnification
        {{0, 600}, {400, 300}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = resetZoomMagnification(c.visible, c.canvas);
        // Stops on a mismatch, so *c.expected below is read only when it holds a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9);
        }
    }
}

TEST(EditorWindowLayout, FittingAppliesOnlyWhenOffByMoreThanAThousandth) {
    struct Case {
        QSizeF area, canvas;
        double current;
        std::optional<double> expected;
    };
    // The 1600 × 900 rows fit at 0.5, so 0.5005 is left alone and 0.502 is corrected.
    const Case cases[] = {
        {{800, 600}, {1600, 900}, 2.0, 0.5},        // a chosen zoom is reset
        {{800, 600}, {1600, 900}, 0.5005, std::nullopt},
        {{800, 600}, {1600, 900}, 0.502, 0.5},
        {{800, 600}, {400, 300}, 0.5, 1.0},         // never above 1
        {{1, 600}, {400, 300}, 0.5, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = fitMagnificationChange(c.area, c.canvas, c.current);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.current;
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9);
        }
    }
    EXPECT_EQ(clampedMagnification(20), 8);
    EXPECT_EQ(clampedMagnification(0.01), 0.1);
}
