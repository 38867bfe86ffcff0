// The cursor ring, the key-combination chips (and the key names they share with hot-key labels and
// shortcut texts) and the annotation overlay, offscreen: events are fed to them directly and time
// is a fake clock.

#include "app/capture/HotKeyManager.h"
#include "app/recording-surfaces/CursorHighlightWindow.h"
#include "app/recording-surfaces/KeyComboGlyphs.h"
#include "app/recording-surfaces/KeyComboIndicatorWindow.h"
#include "app/recording-surfaces/LiveAnnotationOverlay.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "app/recording-surfaces/SurfaceGeometry.h"
#include "platform/input/KeyNames.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QtMath>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cmath>

using namespace brimlark;
namespace KeyModifier = brimlark::platform::KeyModifier;

namespace {

// The keysym is passed on as given: the tests use XKB_KEY_a even with Shift held and still expect
// the chip "A".
platform::InputEvent keyPress(unsigned modifiers, std::uint32_t keysym, std::string text) {
    platform::InputEvent event{platform::InputEventKind::keyPress, 0, 0};
    event.modifiers = modifiers;
    event.keysym = keysym;
    event.text = std::move(text);
    return event;
}

// No position is set here; where the click lands is decided by the pointer callback that the ring
// test supplies.
const platform::InputEvent leftPress{platform::InputEventKind::buttonPress, platform::kLeftButton, 0};

} // namespace

// One combination, three readers: the chips shown while recording, the shortcut text and, where
// the hot keys take the key, the label of the same combination written as a setting.
TEST(KeyNames, ChipsShortcutTextsAndHotKeyLabelsUseTheLinuxNames) {
    const unsigned ctrl = KeyModifier::control, alt = KeyModifier::alt, shift = KeyModifier::shift,
                   super = KeyModifier::super;
    // One row is one key press together with what each reader must make of it. An empty chips list
    // is itself an expectation, whereas a null text or accelerator means that reader is not asked.
    struct Case {
        unsigned modifiers;
        std::uint32_t keysym;
        QStringList chips;
        const char* text;         // nullptr: a modifier's own press has no shortcut text
        const char* accelerator;  // nullptr: not a key the hot keys take
    };
    // The output order is fixed as Ctrl, Alt, Shift, Super, however the setting orders or spells
    // its modifiers. "Shift+Meta+Alt+Control+S" comes out as "Ctrl+Alt+Shift+Super+S": Meta and
    // Cmd read as Super, Option as Alt, and CommandOrControl as Ctrl.
    const std::vector<Case> cases = {
        {ctrl | alt, XKB_KEY_Delete, {"Ctrl", "Alt", "Del"}, "Ctrl+Alt+Del", nullptr},
        {ctrl | shift, XKB_KEY_a, {"Ctrl", "Shift", "A"}, "Ctrl+Shift+A", "CommandOrControl+Shift+A"},
        {ctrl | shift, XKB_KEY_7, {"Ctrl", "Shift", "7"}, "Ctrl+Shift+7", "Shift+CommandOrControl+7"},
        {shift, XKB_KEY_a, {}, "Shift+A", "Shift+a"},  // typing, not a combination: no chips
        {0, XKB_KEY_a, {}, "A", nullptr},
        {ctrl | alt, XKB_KEY_Left, {"Ctrl", "Alt", "←"}, "Ctrl+Alt+←", "Ctrl+Alt+Left"},
        {ctrl, XKB_KEY_Right, {"Ctrl", "→"}, "Ctrl+→", "Ctrl+Right"},
        {ctrl, XKB_KEY_Up, {"Ctrl", "↑"}, "Ctrl+↑", "Ctrl+Up"},
        {ctrl, XKB_KEY_Down, {"Ctrl", "↓"}, "Ctrl+↓", "Ctrl+Down"},
        {super, XKB_KEY_space, {"Super", "Space"}, "Super+Space", "Cmd+Space"},
        {alt, XKB_KEY_Return, {"Alt", "Enter"}, "Alt+Enter", "Option+Return"},
        {super, XKB_KEY_KP_Enter, {"Super", "Enter"}, "Super+Enter", nullptr},
        {0, XKB_KEY_KP_Enter, {}, "Enter", nullptr},
        {super | shift | alt | ctrl, XKB_KEY_s, {"Ctrl", "Alt", "Shift", "Super", "S"}, "Ctrl+Alt+Shift+Super+S",
         "Shift+Meta+Alt+Control+S"},
        {ctrl, XKB_KEY_F5, {"Ctrl", "F5"}, "Ctrl+F5", "ctrl+f5"},
        {alt, XKB_KEY_F20, {"Alt", "F20"}, "Alt+F20", "Alt+F20"},
        {ctrl, XKB_KEY_Insert, {"Ctrl", "Ins"}, "Ctrl+Ins", nullptr},
        {ctrl, XKB_KEY_BackSpace, {"Ctrl", "Backspace"}, "Ctrl+Backspace", nullptr},
        {ctrl, XKB_KEY_Escape, {"Ctrl", "Esc"}, "Ctrl+Esc", "Ctrl+Escape"},
        {ctrl, XKB_KEY_Tab, {"Ctrl", "Tab"}, "Ctrl+Tab", "Ctrl+Tab"},
        {ctrl, XKB_KEY_Page_Up, {"Ctrl", "PgUp"}, "Ctrl+PgUp", nullptr},
        {ctrl, XKB_KEY_Home, {"Ctrl", "Home"}, "Ctrl+Home", nullptr},
        {ctrl, XKB_KEY_slash, {"Ctrl", "/"}, "Ctrl+/", "Ctrl+/"},
        {ctrl, XKB_KEY_udiaeresis, {"Ctrl", "Ü"}, "Ctrl+Ü", nullptr},
        {ctrl, XKB_KEY_dead_acute, {"Ctrl"}, "Ctrl+", nullptr},  // no name, no text: the modifiers alone
        {ctrl, XKB_KEY_Shift_L, {}, nullptr, nullptr},            // a modifier's own press
        {ctrl, XKB_KEY_Super_L, {}, nullptr, nullptr},
        {ctrl, XKB_KEY_ISO_Level3_Shift, {}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // All rows share the same checks, so a failure needs the keysym and modifiers to tell
        // which row it came from.
        SCOPED_TRACE(testing::Message() << "keysym " << std::hex << c.keysym << " modifiers " << c.modifiers);
        EXPECT_EQ(keyComboGlyphs(c.modifiers, c.keysym), c.chips);
        if (c.text) {
            EXPECT_EQ(platform::shortcutText(c.modifiers, c.keysym), c.text);
        }
        if (c.accelerator) {
            const auto parsed = parseAccelerator(c.accelerator);
            ASSERT_TRUE(parsed) << c.accelerator;
            // The label is compared with the same column as the shortcut text, so the two cannot
            // drift apart: "Option+Return" must be labelled "Alt+Enter".
            EXPECT_EQ(parsed->displayLabel, c.text) << c.accelerator;
        }
    }
}

TEST(KeyComboIndicator, ShowsCombinationsAndFadesAfterTheLast) {
    FakeSurfaceClock clock;
    // With listen off no real keyboard is read; events come in through handle() and the hold runs
    // on the fake clock.
    KeyComboIndicatorWindow::setEnabled(true, {.clock = &clock, .listen = false});
    KeyComboIndicatorWindow* indicator = KeyComboIndicatorWindow::shared();
    ASSERT_NE(indicator, nullptr);
    KeyComboIndicatorWindow::setEnabled(true, {.clock = &clock, .listen = false});
    EXPECT_EQ(KeyComboIndicatorWindow::shared(), indicator) << "a second enable keeps the one indicator";
    EXPECT_FALSE(indicator->window()->isVisible());

    indicator->handle(keyPress(KeyModifier::shift, XKB_KEY_a, "a"));
    EXPECT_FALSE(indicator->window()->isVisible()) << "Shift alone is typing";

    // A running fade may also be the one that brings the plate in, so the end value of 0 is what
    // tells the way out. The cast relies on the animation registered under this name being a
    // QVariantAnimation.
    const auto isFadingOut = [&] {
        const auto* fade = indicator->animations().animation(KeyComboIndicatorWindow::fadeAnimation);
        return fade && fade->state() == QAbstractAnimation::Running && indicator->alpha() > 0 &&
               static_cast<const QVariantAnimation*>(fade)->endValue().toDouble() == 0;
    };
    // The presses fall at 0, 0.5 and 1.0 s, and the loop ends at 1.5 s. If only the first press
    // set the delay, the plate would already be fading by then, so the checks below also show that
    // a repeat restarts it.
    for (int i = 0; i < 3; ++i) {
        indicator->handle(keyPress(KeyModifier::control | KeyModifier::shift, XKB_KEY_a, "a"));
        clock.advance(0.5);
    }
    EXPECT_TRUE(indicator->window()->isVisible());
    EXPECT_EQ(indicator->chips(), QStringList({"Ctrl", "Shift", "A"}));
    clock.advance(0.85);  // 1.35 s after the third
    // The hold follows the fake clock but the fade is a Qt animation in real time. Waiting for
    // full alpha lets the fade-in end first, without moving the fake clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return indicator->alpha() == 1; }));
    EXPECT_FALSE(isFadingOut());
    // Now 1.45 s after the third press. Together with the exact 1.4 s step further down, this puts
    // the delay above 1.35 s and at most 1.4 s.
    clock.advance(0.1);
    EXPECT_TRUE(isFadingOut());

    // A combination during the fade takes the plate back and restarts the delay.
    indicator->handle(keyPress(KeyModifier::super, XKB_KEY_space, " "));
    EXPECT_EQ(indicator->chips(), QStringList({"Super", "Space"}));
    // The interrupted fade-out has to turn round and climb back to full alpha, rather than finish
    // and hide the plate.
    ASSERT_TRUE(QTest::qWaitFor([&] { return indicator->alpha() == 1; }));
    EXPECT_TRUE(indicator->window()->isVisible());
    clock.advance(1.4);
    EXPECT_TRUE(isFadingOut());
    // The window is hidden only when the fade has run out, which again takes real time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !indicator->window()->isVisible(); }));
    EXPECT_EQ(indicator->alpha(), 0);

    KeyComboIndicatorWindow::setEnabled(false);
    EXPECT_EQ(KeyComboIndicatorWindow::shared(), nullptr);
    // The indicator holds a pointer to this test's local clock, so disabling must cancel its
    // timers before the clock goes out of scope.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(KeyComboIndicator, PlateFitsItsChipsAtTheBottomCentreOfTheMainScreen) {
    FakeSurfaceClock clock;
    KeyComboIndicatorWindow::setEnabled(true, {.clock = &clock, .listen = false});
    KeyComboIndicatorWindow* shown = KeyComboIndicatorWindow::shared();
    const Rect visible = *designFrame(QGuiApplication::primaryScreen(), ScreenArea::visible);
    // The wide plate comes first and the narrow one second on the same window, so the plate must
    // also shrink and be centred anew, not just grow.
    for (const QStringList& keys : {QStringList{"Ctrl", "Shift", "A"}, QStringList{"A"}}) {
        // Calling show() directly skips the test for a combination that handle() applies; a lone
        // "A" would otherwise get no plate.
        shown->show(keys);
        const QRect geometry = shown->window()->geometry();
        EXPECT_EQ(geometry.height(), 54);
        EXPECT_GE(geometry.width(), 80);
        const Rect placed = SurfaceSpace::current().fromScreen(geometry);
        // The position is compared in design coordinates, where minY serves as the bottom edge, so
        // 98 is the gap below the plate. The tolerance of 1 leaves room for rounding to whole
        // pixels.
        EXPECT_NEAR(placed.midX(), visible.midX(), 1);
        EXPECT_NEAR(placed.minY(), visible.minY() + 98, 1);
    }
    EXPECT_EQ(shown->window()->width(), 80) << "one chip: the plate's least width";
    KeyComboIndicatorWindow::setEnabled(false);
}

TEST(CursorHighlight, FollowsThePointerAndPulsesOnClicksOutsideOurWindows) {
    FakeSurfaceClock clock;
    QPoint pointer(300, 200);
    // The callback reads the local variable by reference, so assigning to pointer moves the
    // pointer as far as the ring can tell.
    CursorHighlightWindow::setEnabled(true, {.clock = &clock, .pointer = [&] { return pointer; }, .listen = false});
    CursorHighlightWindow* ring = CursorHighlightWindow::shared();
    ASSERT_NE(ring, nullptr);
    CursorHighlightWindow::setEnabled(true, {.clock = &clock, .pointer = [&] { return pointer; }, .listen = false});
    EXPECT_EQ(CursorHighlightWindow::shared(), ring);
    EXPECT_TRUE(ring->window()->isClickThrough());
    EXPECT_FALSE(ring->window()->isExcludedFromCapture());
    EXPECT_EQ(ring->view()->accentColor(), QColor::fromRgbF(1.0f, 0.482f, 0.2f));
    // The 80 by 80 window is placed around the pointer at once, before any tick: 300 - 40 = 260
    // and 200 - 40 = 160.
    EXPECT_EQ(ring->window()->geometry(), QRect(260, 160, 80, 80));

    pointer = {500, 420};
    // The ring follows by asking for the pointer on a timer, so nothing moves until the clock
    // reaches the next tick.
    clock.advance(CursorHighlightWindow::tickInterval);
    // QRect::center() rounds down for an even size: x runs from 460 to 539, which gives 499, and
    // adding 1 yields the pointer's 500.
    EXPECT_EQ(ring->window()->geometry().center() + QPoint(1, 1), pointer) << "centred within one tick";

    QWidget own;
    // Covers x 480 to 579 and y 400 to 499, so the pointer at (500, 420) is inside it.
    own.setGeometry(480, 400, 100, 100);
    own.show();
    ring->handleInput(leftPress);
    EXPECT_EQ(ring->view()->pulseCount(), 0) << "a click on our own window";
    // The pointer stays where it is; hiding the window is enough for the same click to count as
    // outside.
    own.hide();
    ring->handleInput(leftPress);
    ring->handleInput({platform::InputEventKind::buttonPress, platform::kRightButton, 0});
    EXPECT_EQ(ring->view()->pulseCount(), 1);
    ring->handleInput(leftPress);  // during the pulse: restarts it
    EXPECT_EQ(ring->view()->pulseCount(), 2);
    // The count goes up with each start, yet a single running animation remains: the second press
    // replaces the first pulse instead of adding to it.
    EXPECT_EQ(ring->view()->animations().runningNames(), QStringList{CursorHighlightView::pulseAnimation});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ring->view()->animations().runningNames().isEmpty(); }));
    EXPECT_EQ(ring->view()->scale(), 1);

    CursorHighlightWindow::setEnabled(false);
    EXPECT_EQ(CursorHighlightWindow::shared(), nullptr);
    // The follow timer uses the local clock and pointer, so it must be gone before they are.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    // Disabling a ring that no longer exists must do nothing.
    CursorHighlightWindow::setEnabled(false);
}

TEST(CursorHighlight, PulseSwellsToItsPeakAndBack) {
    const std::vector<std::pair<double, double>> cases = {{0, 1}, {0.45, 1.3}, {1, 1}};
    // Progress runs from 0 to 1 and the peak of 1.3 lies at 0.45, not halfway, so the swelling is
    // slightly quicker than the return.
    for (const auto& [progress, scale] : cases) EXPECT_NEAR(CursorHighlightView::scaleAt(progress), scale, 1e-9) << progress;
    double previous = 1;
    for (double t = 0.05; t < 0.45; t += 0.05) {
        EXPECT_GT(CursorHighlightView::scaleAt(t), previous);
        previous = CursorHighlightView::scaleAt(t);
    }
    // The last rising value carries over in previous, so the first sample after the peak must
    // already lie below it.
    for (double t = 0.5; t < 1; t += 0.05) {
        EXPECT_LT(CursorHighlightView::scaleAt(t), previous);
        previous = CursorHighlightView::scaleAt(t);
    }
}

// The annotation canvas, driven with real mouse and key events on an offscreen widget.
class Annotation : public ::testing::Test {
protected:
    // The fixed size keeps every point used below on the canvas. Marks are made at y 300 or lower,
    // clear of the toolbar, where a press would not start a stroke.
    void SetUp() override {
        view.resize(1000, 700);
        view.show();
        view.onDoneTapped = [this] { ++doneCalls; };
    }
    // Sends a press, one move and a release straight to the view. The move is built by hand so
    // that it says the left button is held. The release is at the move's position and adds no
    // point, so a drag gives a stroke of exactly two points.
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), view.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    }
    // The click must open the field at once. The text is left uncommitted, because the tests
    // differ in how they end it: Return, Escape, a mode change, a clear or Done.
    void type(QPoint at, const QString& text) {
        QTest::mouseClick(&view, Qt::LeftButton, {}, at);
        ASSERT_NE(view.activeTextField(), nullptr);
        QTest::keyClicks(view.activeTextField(), text);
    }
    LiveAnnotationContentView view;
    int doneCalls = 0;
};

TEST_F(Annotation, PenStrokesNeedMovementAndKeepTheColourAndWidthOfTheirTime) {
    view.setPenMode(true);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 300));
    EXPECT_TRUE(view.strokes().empty()) << "a click without movement";
    drag({100, 300}, {200, 350});
    view.colorSwatchTapped(view.colorSwatches()[1]);
    view.thicknessTapped(view.thicknessDots()[2]);
    drag({300, 300}, {400, 380});
    ASSERT_EQ(view.strokes().size(), 2u);
    // Checked after the new colour and width were picked, so it shows that a stroke keeps its own
    // values. The 6 is the stroke width of thickness 1, the initial choice; the 10 below belongs
    // to thickness 2.
    EXPECT_EQ(view.strokes()[0], (AnnotationStroke{{QPointF(100, 300), QPointF(200, 350)}, LiveAnnotationContentView::availableColors()[0], 6}));
    EXPECT_EQ(view.strokes()[1].color, LiveAnnotationContentView::availableColors()[1]);
    EXPECT_EQ(view.strokes()[1].thickness, 10);
    EXPECT_TRUE(view.colorSwatches()[1]->isSelected());
    EXPECT_FALSE(view.colorSwatches()[0]->isSelected());
    EXPECT_TRUE(view.thicknessDots()[2]->isSelected());

    // A press on the toolbar never starts a stroke.
    drag(view.toolbar()->geometry().center(), {500, 500});
    EXPECT_EQ(view.strokes().size(), 2u);

    // Modes off and on again keep the marks.
    view.setPenMode(false);
    // This is the value the toolbar is heading for, so it can be checked right after the mode
    // change without waiting for a fade.
    EXPECT_EQ(view.toolbarTargetAlpha(), 0);
    view.setPenMode(true);
    EXPECT_EQ(view.toolbarTargetAlpha(), 1);
    EXPECT_EQ(view.strokes().size(), 2u);
}

TEST_F(Annotation, UndoRemovesMarksNewestFirstAndClearLeavesNothingToUndo) {
    view.setPenMode(true);
    drag({100, 300}, {200, 350});
    view.setTextMode(true);
    type({300, 400}, "hello");
    view.setPenMode(true);  // commits the text
    drag({500, 300}, {600, 350});
    ASSERT_EQ(view.labels().size(), 1u);
    EXPECT_EQ(view.labels()[0].text, "hello");
    // Undo depends on this list: it has one entry for each mark, in the order made, and the last
    // entry tells which kind to remove. The typed text counts from its commit, which is why it
    // stands before the second stroke.
    EXPECT_EQ(view.actionHistory(), (std::vector{AnnotationActionKind::stroke, AnnotationActionKind::label, AnnotationActionKind::stroke}));

    view.undoTapped();
    EXPECT_EQ(view.strokes().size(), 1u);
    // What remains is the stroke that began at (100, 300), so it was the newer one that went.
    EXPECT_EQ(view.strokes()[0].points.front(), QPointF(100, 300));
    view.undoTapped();
    EXPECT_TRUE(view.labels().empty());
    view.undoTapped();
    EXPECT_TRUE(view.strokes().empty());
    view.undoTapped();  // nothing left
    EXPECT_TRUE(view.actionHistory().empty());

    // Clear while typing: the text is committed and removed at once.
    view.setTextMode(true);
    type({300, 400}, "gone");
    view.clearAll();
    EXPECT_EQ(view.activeTextField(), nullptr);
    EXPECT_TRUE(view.labels().empty());
    // Clearing has to empty the history as well, since a leftover entry would make this undo reach
    // for a mark that is gone.
    view.undoTapped();
    EXPECT_TRUE(view.labels().empty() && view.strokes().empty());
}

TEST_F(Annotation, TextLabelsCommitOnReturnAndTakeTheThicknessAtCommit) {
    view.setTextMode(true);
    type({300, 400}, "first");
    const QRect field = view.activeTextField()->geometry();
    // The field starts at the click's x and is centred on its y. Its height of 34 belongs to
    // thickness 1, so the top is 400 - 17 = 383.
    EXPECT_EQ(field, QRect(300, 400 - 17, 320, 34));
    view.thicknessTapped(view.thicknessDots()[0]);
    view.colorSwatchTapped(view.colorSwatches()[3]);
    QTest::keyClick(view.activeTextField(), Qt::Key_Return);
    ASSERT_EQ(view.labels().size(), 1u);
    // Thickness and colour follow different rules: the font size 14 is that of thickness 0, picked
    // while typing, but the colour is still the first one, from when the field opened. The origin
    // lies 4 in from the field's left edge and 4 above its bottom: 300 + 4 = 304 and 417 - 4 =
    // 413. The field kept its height of 34 when the thickness changed.
    EXPECT_EQ(view.labels()[0], (AnnotationLabel{QPointF(304, 400 + 17 - 4), "first", LiveAnnotationContentView::availableColors()[0], 14}));

    // Escape while typing drops the text and keeps text mode; an empty text leaves no label.
    type({300, 500}, "dropped");
    QTest::keyClick(view.activeTextField(), Qt::Key_Escape);
    EXPECT_EQ(view.activeTextField(), nullptr);
    EXPECT_TRUE(view.isTextModeOn());
    // The first click opens an empty field and the second one ends it by clicking elsewhere;
    // neither adds to the one label there already.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 600));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 650));
    EXPECT_EQ(view.labels().size(), 1u);

    // Pen mode on while a stroke is being drawn in... text mode on drops a live stroke.
    view.setPenMode(true);
    // A press alone starts the live stroke, which is kept apart from strokes() until the release.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(10, 300));
    EXPECT_TRUE(view.liveStroke().has_value());
    view.setTextMode(true);
    EXPECT_FALSE(view.liveStroke().has_value());
    EXPECT_FALSE(view.isPenModeOn());
    // The release arrives after the mode change and at another point, and must not bring the
    // dropped stroke back.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(50, 300));
    EXPECT_TRUE(view.strokes().empty());
}

TEST_F(Annotation, EscapeOnTheCanvasEndsBothModesAndSaysDone) {
    int modeChanges = 0;
    view.onModesChanged = [&] { ++modeChanges; };
    view.setTextMode(true);
    type({300, 400}, "kept");
    // Escape has to reach the canvas. In the text field it would drop the text and stay in text
    // mode, as the test above shows.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isPenModeOn() || view.isTextModeOn());
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(modeChanges, 3);  // text on, then Done's two refreshes
    ASSERT_EQ(view.labels().size(), 1u) << "Done commits the text";
    EXPECT_EQ(view.toolbarTargetAlpha(), 0);
}

TEST(AnnotationOverlay, PresentKeepsTheMarksAndDismissStartsAfresh) {
    int firstDone = 0, secondDone = 0;
    // The two counters tell which set of callbacks is in force after present() is called a second
    // time.
    LiveAnnotationOverlayWindow::present({.onDoneTapped = [&] { ++firstDone; }});
    LiveAnnotationOverlayWindow* overlay = LiveAnnotationOverlayWindow::shared();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->window()->isClickThrough()) << "idle: clicks go through";
    // The overlay spans the whole screen, including any area that panels reserve, so marks can be
    // made anywhere on it.
    EXPECT_EQ(overlay->window()->geometry(), QGuiApplication::primaryScreen()->geometry());
    LiveAnnotationContentView* view = overlay->contentView();
    view->setPenMode(true);
    EXPECT_FALSE(overlay->window()->isClickThrough()) << "drawing: the overlay takes the mouse";
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 300));
    QTest::mouseMove(view, QPoint(150, 320));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(150, 320));

    // Presenting again while the overlay is up swaps the callbacks only: the window, the pen mode
    // and the stroke stay.
    LiveAnnotationOverlayWindow::present({.onDoneTapped = [&] { ++secondDone; }});
    EXPECT_EQ(LiveAnnotationOverlayWindow::shared(), overlay);
    EXPECT_TRUE(view->isPenModeOn());
    view->doneButton()->click();
    EXPECT_EQ(firstDone, 0);
    EXPECT_EQ(secondDone, 1);
    // Done ends the pen mode, and with no mode on the overlay must hand the mouse back to what
    // lies under it.
    EXPECT_TRUE(overlay->window()->isClickThrough());
    EXPECT_EQ(view->strokes().size(), 1u) << "Done keeps the marks";

    LiveAnnotationOverlayWindow::dismiss();
    EXPECT_EQ(LiveAnnotationOverlayWindow::shared(), nullptr);
    // A second dismissal finds no overlay and must be harmless.
    LiveAnnotationOverlayWindow::dismiss();
    LiveAnnotationOverlayWindow::present({});
    // The marks belong to the overlay that was dismissed, so a new one starts empty.
    EXPECT_TRUE(LiveAnnotationOverlayWindow::shared()->contentView()->strokes().empty());
    LiveAnnotationOverlayWindow::dismiss();
}

TEST(AnnotationThickness, RawValuesAndTables) {
    // Only 0, 1 and 2 are valid; the values just outside, -1 and 3, give nothing instead of being
    // clamped.
    EXPECT_EQ(annotationThickness(-1), std::nullopt);
    EXPECT_EQ(annotationThickness(3), std::nullopt);
    // The columns are stroke width, label font size, text field height and dot diameter. Other
    // tests rely on these numbers: thickness 1 gives the 6 of a default stroke and the 34 of a
    // text field.
    const std::vector<std::pair<int, AnnotationThicknessValues>> cases = {
        {0, {3, 14, 28, 6}}, {1, {6, 20, 34, 10}}, {2, {10, 28, 42, 14}}};
    for (const auto& [raw, expected] : cases) {
        const AnnotationThicknessValues values = thicknessValues(*annotationThickness(raw));
        EXPECT_EQ(std::tuple(values.strokeWidth, values.labelFontSize, values.textFieldHeight, values.dotDiameter),
                  std::tuple(expected.strokeWidth, expected.labelFontSize, expected.textFieldHeight, expected.dotDiameter));
    }
}

// Where nothing blends translucent windows, the ring's window is cut to the pixels of the crisp ring
// that are drawn fully opaque: an antialiased edge pixel or the faint halo would come out dark.
TEST(UnblendedShapes, TheRingIsCutToItsOpaquePixels) {
    const QColor orange = CursorHighlightWindow::defaultAccentColor();
    CursorHighlightView view(orange);
    // As the view draws itself, with nothing under it.
    QImage drawn(view.width(), view.height(), QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency, the alpha left in a pixel is exactly what the view painted
    // there.
    drawn.fill(Qt::transparent);
    // Only DrawChildren is passed, which leaves out the window background; a filled background
    // could make pixels opaque that the ring itself does not cover.
    view.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRegion atRest = CursorHighlightView::unblendedShape(orange, 1);
    // An empty region would let the loop below pass without checking a pixel.
    ASSERT_FALSE(atRest.isEmpty());
    // This checks one direction, that nothing translucent is inside the cut; the sampled points
    // further down check that the ring is really in it. QRect's right and bottom are the last
    // pixels inside, hence the <=.
    for (const QRect& rect : atRest)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                ASSERT_EQ(qAlpha(drawn.pixel(x, y)), 255) << "a pixel drawn translucent at " << x << ", " << y;

    const QPointF centre(CursorHighlightView::size / 2, CursorHighlightView::size / 2);
    for (const double scale : {1.0, CursorHighlightView::pulseScale}) {
        SCOPED_TRACE(scale);
        const QRegion shape = CursorHighlightView::unblendedShape(orange, scale);
        // Takes a radius at rest size and scales it, so the same three distances can be used at
        // rest and at the pulse's peak.
        const auto at = [&](double radius, double degrees) {
            const double a = qDegreesToRadians(degrees);
            const QPointF point = centre + QPointF(std::cos(a), std::sin(a)) * radius * scale;
            return QPoint(int(std::floor(point.x())), int(std::floor(point.y())));  // the pixel holding it
        };
        // The radii straddle the ring: on its line, 5 outside and 4 inside. Several angles are
        // sampled because a cut could be right on the axes and wrong on the diagonals.
        for (const double degrees : {0.0, 45.0, 90.0, 200.0, 300.0}) {
            EXPECT_TRUE(shape.contains(at(CursorHighlightView::ringRadius, degrees))) << "on the ring";
            EXPECT_FALSE(shape.contains(at(CursorHighlightView::ringRadius + 5, degrees))) << "the halo alone";
            EXPECT_FALSE(shape.contains(at(CursorHighlightView::ringRadius - 4, degrees))) << "inside the ring";
        }
        // The window's corner must be cut away too, or a dark square would surround the ring.
        EXPECT_FALSE(shape.contains(QPoint(1, 1)));
    }
}

// A committed label's cut where nothing blends: its glyphs and their rim, never the box around them.
TEST(UnblendedShapes, ALabelIsCutToItsGlyphsAndRim) {
    // Two narrow letters with four spaces between them leave a gap too wide for the rims to close,
    // so a cut that took in the whole box would be noticed.
    const AnnotationLabel label{QPointF(100, 200), QStringLiteral("I    I"), QColor(Qt::white), 20};
    const QRegion shape = LiveAnnotationContentView::unblendedLabelShape(label);
    // This must be the same font the label is drawn with, in family, size and weight, or the
    // points worked out below would miss the letters.
    QFont font = QApplication::font();
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    // The origin is the lower left of the text line, not the baseline, so the descent is taken off
    // to reach the baseline.
    const double baseline = label.origin.y() - metrics.descent();
    // Half the capital height above the baseline is the middle of the letter's upright stroke.
    const double middle = baseline - metrics.capHeight() / 2;
    const double rim = 2;
    const auto pixel = [](double x, double y) { return QPoint(int(std::floor(x)), int(std::floor(y))); };
    EXPECT_TRUE(shape.contains(pixel(label.origin.x() + metrics.horizontalAdvance("I") / 2, middle))) << "the first letter";
    // Half the advance of the whole text falls among the spaces, as the text is symmetrical.
    EXPECT_FALSE(shape.contains(pixel(label.origin.x() + metrics.horizontalAdvance(label.text) / 2, middle)))
        << "the gap between the letters";
    const QRectF glyphs(label.origin.x(), baseline - metrics.capHeight(), metrics.horizontalAdvance(label.text),
                        metrics.capHeight());
    EXPECT_TRUE(glyphs.adjusted(-rim - 2, -rim - 2, rim + 2, rim + 2).contains(QRectF(shape.boundingRect())))
        << "nothing beyond the rim";
}
