// The ring, the chips and the annotation overlay on a real X server, driven by XTest input as a
// user would (runs under scripts/test-env.sh).

#include "app/recording-surfaces/CursorHighlightWindow.h"
#include "app/recording-surfaces/KeyComboIndicatorWindow.h"
#include "app/recording-surfaces/LiveAnnotationOverlay.h"

#include "support/FakeInput.h"

#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace brimlark;
using brimlark::testing::FakeInput;

namespace {

// These are keycodes, not keysyms, so under another keymap the same numbers would press other keys
// and the expected chips would not come.
constexpr unsigned kControl = 37, kShift = 50, kA = 38;  // the X server's default keymap

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

} // namespace

TEST(OverlaysInput, ControlShiftAShowsItsChips) {
    if (!onX11()) GTEST_SKIP() << "needs an X display";
    FakeInput input;
    KeyComboIndicatorWindow::setEnabled(true);
    KeyComboIndicatorWindow* indicator = KeyComboIndicatorWindow::shared();
    // Keys injected before the indicator listens would be lost, and the wait below would run out.
    ASSERT_TRUE(indicator->isListening());
    // Shift-A first: typing, not a combination, so the first chips seen are Control-Shift-A's.
    for (const auto& keys : {std::vector<unsigned>{kShift, kA}, std::vector<unsigned>{kControl, kShift, kA}}) {
        // The modifiers go down first and come up last, so they are held while A is pressed: 37,
        // 50, 38 down, then 38, 50, 37 up.
        for (unsigned key : keys) input.key(key, true);
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) input.key(*key, false);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !indicator->chips().isEmpty(); }, 10000));
    EXPECT_EQ(indicator->chips(), QStringList({"Ctrl", "Shift", "A"}));
    EXPECT_TRUE(indicator->window()->isVisible());
    KeyComboIndicatorWindow::setEnabled(false);
}

TEST(OverlaysInput, RingFollowsThePointerAndPulsesOnClicksElsewhere) {
    if (!onX11()) GTEST_SKIP() << "needs an X display";
    FakeInput input;
    input.moveTo(300, 300);
    QWidget own;
    own.setWindowFlag(Qt::FramelessWindowHint);
    // Covers x 1200 to 1399 and y 600 to 799: the click at (1300, 700) hits it, the one at (700,
    // 500) does not.
    own.setGeometry(1200, 600, 200, 200);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));

    CursorHighlightWindow::setEnabled(true);
    CursorHighlightWindow* ring = CursorHighlightWindow::shared();
    input.moveTo(700, 500);
    // The ring's window is 80 by 80 and centred on the pointer: 700 - 40 = 660 and 500 - 40 = 460.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ring->window()->geometry().topLeft() == QPoint(660, 460); }, 10000));

    std::vector<bool> handled;
    // A press that must not pulse changes nothing visible, so the test waits for this signal,
    // which reports ignored left presses too.
    QObject::connect(ring, &CursorHighlightWindow::leftPressHandled, [&](bool pulsed) { handled.push_back(pulsed); });
    input.moveTo(1300, 700);
    input.click(1);  // on our own window
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled.size() == 1; }, 10000));
    input.moveTo(700, 500);
    input.click(1);
    input.click(3);  // not the left button
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled.size() == 2; }, 10000));
    EXPECT_EQ(handled, (std::vector{false, true}));
    EXPECT_EQ(ring->view()->pulseCount(), 1);
    CursorHighlightWindow::setEnabled(false);
}

TEST(OverlaysInput, ADragInPenModeLeavesAStroke) {
    if (!onX11()) GTEST_SKIP() << "needs an X display";
    FakeInput input;
    LiveAnnotationOverlayWindow::present({});
    LiveAnnotationOverlayWindow* overlay = LiveAnnotationOverlayWindow::shared();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay->window()));
    // Without a mode on, the overlay lets clicks through and the drag would reach whatever lies
    // beneath it.
    overlay->contentView()->setPenMode(true);
    input.moveTo(400, 400);
    input.button(1, true);
    input.moveTo(500, 450);
    input.moveTo(650, 420);
    input.button(1, false);
    // The stroke is listed once the button is up, and the injected events arrive through the X
    // server, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->contentView()->strokes().empty(); }, 10000));
    const AnnotationStroke& stroke = overlay->contentView()->strokes().front();
    // Input is injected in screen coordinates while strokes are stored relative to the overlay, so
    // its top-left corner is subtracted.
    EXPECT_EQ(stroke.points.front(), QPointF(400, 400) - QPointF(overlay->window()->geometry().topLeft()));
    EXPECT_EQ(stroke.points.back(), QPointF(650, 420) - QPointF(overlay->window()->geometry().topLeft()));
    LiveAnnotationOverlayWindow::dismiss();
}
