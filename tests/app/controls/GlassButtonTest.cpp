/*
 * Checks the plain look value first (overlay, tint and scale worked out from the hover, press and
 * on flags), then live buttons driven by synthetic enter, leave and mouse events. On a live button
 * look() gives the state it aims for, while drawnScale() gives the scale at this moment. Tests
 * that read the drawn scale right after an event therefore turn motion off first, through an
 * environment variable.
 */
#include "ControlsTestSupport.h"
#include "app/controls/GlassButton.h"
#include "app/controls/Theme.h"

#include <QEnterEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// Reduces motion for one scope. The destructor unsets the variable rather than putting back an
// earlier value, so instances must not be nested.
struct ReducedMotion {
    ReducedMotion() { qputenv("BRIMLARK_REDUCE_MOTION", "1"); }
    ~ReducedMotion() { qunsetenv("BRIMLARK_REDUCE_MOTION"); }
};

// Sends the event straight to the button, so hover does not depend on the real pointer or on the
// button being shown.
void hover(GlassButton& button) {
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(&button, &enter);
}

void leave(GlassButton& button) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&button, &event);
}

} // namespace

TEST(GlassButtonLook, TheOnLookDominatesThenPressedThenHover) {
    struct Case {
        bool hovering, pressed, isOn;
        double alpha;
    };
    // All three flags together give 1.0, so on beats pressed; hover with press gives 0.22, so
    // pressed beats hover.
    const Case cases[] = {
        {false, false, false, 0},   {true, false, false, 0.10}, {true, true, false, 0.22},
        {false, true, false, 0.22}, {true, true, true, 1.0},    {false, false, true, 1.0},
    };
    for (const auto& c : cases) {
        const GlassButtonLook look{c.hovering, c.pressed, c.isOn};
        EXPECT_DOUBLE_EQ(look.overlayAlpha(), c.alpha) << c.hovering << c.pressed << c.isOn;
        // Scale follows the press alone: the row that is both pressed and on still shrinks to
        // 0.96.
        EXPECT_DOUBLE_EQ(look.scale(), c.pressed ? 0.96 : 1.0);
    }
}

TEST(GlassButtonLook, OnIsAnOrangeIconOverAnOrangeTintedDisc) {
    const GlassButtonLook on{.isOn = true};
    EXPECT_EQ(on.iconTint(), brimlarkFixedOrange());
    // overlayAlpha() is already 1.0 when on, so the 0.35 has to sit in the colour itself.
    EXPECT_EQ(on.overlayColor(), withAlpha(brimlarkFixedOrange(), 0.35));
    const GlassButtonLook off{};
    EXPECT_EQ(off.iconTint(), QColor(Qt::white));
    EXPECT_EQ(off.overlayColor(), QColor(Qt::white));
}

TEST(GlassButton, PressShrinksAndReleaseInsideClicksAndRestoresTheLook) {
    ReducedMotion reduced;
    GlassButton button("pencil.tip", "Pen", 40);
    button.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    hover(button);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(button.look().pressed);
    EXPECT_DOUBLE_EQ(button.drawnScale(), 0.96) << "reduced motion sets the scale at once";
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicked.count(), 1);
    // The pointer has not left, so hover outlives the click and the look is not the default one.
    EXPECT_EQ(button.look(), (GlassButtonLook{.hovering = true}));
    EXPECT_DOUBLE_EQ(button.drawnScale(), 1.0);
}

TEST(GlassButton, ReleaseOutsideEndsThePressWithoutAClick) {
    ReducedMotion reduced;
    GlassButton button("pencil.tip", "Pen", 40);
    button.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_FALSE(button.look().pressed);
    EXPECT_DOUBLE_EQ(button.drawnScale(), 1.0);
}

TEST(GlassButton, LeavingEndsHoverAndPressAndTurningOffWhileHoveredShowsTheHoverOverlay) {
    ReducedMotion reduced;
    GlassButton button("pencil.tip", "Pen", 40);
    button.setOn(true);
    hover(button);
    EXPECT_DOUBLE_EQ(button.look().overlayAlpha(), 1.0);
    // Hover is still tracked underneath the on look, so switching off reveals 0.10 rather than 0.
    button.setOn(false);
    EXPECT_DOUBLE_EQ(button.look().overlayAlpha(), 0.10);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    // The mouse button is still down here; leaving has to clear the press as well as the hover.
    leave(button);
    EXPECT_EQ(button.look(), GlassButtonLook{});
}

TEST(GlassButton, ThePressedScaleAnimatesUnlessMotionIsReduced) {
    qputenv("BRIMLARK_REDUCE_MOTION", "0");
    GlassButton button("pencil.tip", "Pen", 40);
    button.show();
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_DOUBLE_EQ(button.drawnScale(), 1.0) << "starts from full size";
    // Polls while running the event loop, which the animation needs in order to advance.
    QTRY_COMPARE_WITH_TIMEOUT(button.drawnScale(), 0.96, 2000);
    qunsetenv("BRIMLARK_REDUCE_MOTION");
}

TEST(GlassButton, TheAccessibleNameIsTheToolTipWhenTheSymbolWasSet) {
    GlassButton button("pencil.tip", "Pen", 40);
    EXPECT_EQ(button.accessibleName(), "Pen");
    button.setToolTip("Marker");
    // A new tooltip alone leaves the name as it was; updateSymbol() is what picks the tooltip up.
    EXPECT_EQ(button.accessibleName(), "Pen");
    button.setOn(true);
    button.updateSymbol("viewfinder");
    EXPECT_EQ(button.accessibleName(), "Marker");
    EXPECT_EQ(button.look().iconTint(), brimlarkFixedOrange()) << "the tint survives a new symbol";
    EXPECT_EQ(button.size(), QSize(40, 40));
}
