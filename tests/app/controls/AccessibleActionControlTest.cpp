/*
 * Checks how a custom control turns keys and assistive presses into its action, first through the
 * pure key mapping and then through real widgets. Most widget tests put three counting controls in
 * a window that records the keys its children let through, so a key can be seen to press, to move
 * focus or to travel on to the parent. Those that rely on focus must first get the window shown
 * and active. Disabled and hidden controls are checked for refusing presses and for being skipped
 * by Tab.
 */
#include "ControlsTestSupport.h"
#include "app/controls/AccessibleActionControl.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// Counts calls of the activation hook, the single place where key presses and accessibility
// presses both end up.
class CountingControl : public AccessibleActionControl {
public:
    using AccessibleActionControl::AccessibleActionControl;
    void activate() override { ++activations; }
    int activations = 0;
};

// Records the keys that travel up from its children (modifier keys pressed on their own aside).
class KeyRecorder : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // QTest::keyClick with a modifier also sends a press of the modifier key itself.
        // Unfiltered, the Shift of a Shift+Backtab click could land here and spoil the check that
        // no key got through.
        if (event->key() != Qt::Key_Shift && event->key() != Qt::Key_Alt) keys.push_back(event->key());
    }
};

struct ControlWindow {
    // The body runs after both members are initialised, although they are declared below it. The
    // window is the parent of the controls and deletes them.
    ControlWindow() {
        auto* layout = new QVBoxLayout(&window);
        // A reference to the pointer, so the assignment fills the array. Creation order also sets
        // Qt's focus order: 0, 1, 2.
        for (auto*& c : controls) {
            c = new CountingControl(&window);
            c->setFixedSize(120, 30);
            layout->addWidget(c);
        }
    }
    KeyRecorder window;
    CountingControl* controls[3]{};
};

} // namespace

TEST(ControlKeyAction, MapsActivationAndFocusKeysAndPassesTheRestOn) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        ControlKeyAction expected;
    };
    // Qt usually reports Shift+Tab as Key_Backtab, but plain Key_Tab with Shift can arrive too, so
    // both forms must lead backwards.
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, ControlKeyAction::press},
        {Qt::Key_Enter, Qt::KeypadModifier, ControlKeyAction::press},
        {Qt::Key_Space, Qt::NoModifier, ControlKeyAction::press},
        {Qt::Key_Return, Qt::AltModifier, ControlKeyAction::press}, // other modifiers are not looked at
        {Qt::Key_Tab, Qt::NoModifier, ControlKeyAction::focusNext},
        {Qt::Key_Tab, Qt::ShiftModifier, ControlKeyAction::focusPrevious},
        {Qt::Key_Backtab, Qt::ShiftModifier, ControlKeyAction::focusPrevious},
        {Qt::Key_A, Qt::NoModifier, ControlKeyAction::passOn},
        {Qt::Key_Left, Qt::NoModifier, ControlKeyAction::passOn},
        {Qt::Key_Escape, Qt::NoModifier, ControlKeyAction::passOn},
    };
    for (const auto& c : cases) EXPECT_EQ(controlKeyAction(c.key, c.modifiers), c.expected) << c.key;
}

// The radius is half the height, capped at 10: 16 gives 8, 20 just reaches 10, and 44 stays at 10
// instead of 22.
TEST(FocusRing, IsACapsuleUpTo20HighAndHasCornersOf10Above) {
    EXPECT_EQ(focusRingRadius(16), 8);
    EXPECT_EQ(focusRingRadius(20), 10);
    EXPECT_EQ(focusRingRadius(44), 10);
}

TEST(AccessibleActionControl, ReturnKeypadEnterAndSpacePressTheFocusedControl) {
    ControlWindow w;
    ASSERT_TRUE(test::showActive(w.window));
    CountingControl* c = w.controls[0];
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Return);
    QTest::keyClick(c, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(c, Qt::Key_Space);
    EXPECT_EQ(c->activations, 3);
    // A key that pressed the control must be consumed; otherwise the parent would act on the same
    // key again.
    EXPECT_TRUE(w.window.keys.empty());
}

TEST(AccessibleActionControl, HoldingAKeyDownPressesOnce) {
    ControlWindow w;
    ASSERT_TRUE(test::showActive(w.window));
    CountingControl* c = w.controls[0];
    QKeyEvent first(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", false);
    // The last argument marks the event as auto-repeat, as the system sends while a key is held.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    // Sent straight to the control, which therefore needs no focus here.
    QApplication::sendEvent(c, &first);
    QApplication::sendEvent(c, &repeat);
    EXPECT_EQ(c->activations, 1);
}

TEST(AccessibleActionControl, OtherKeysReachTheParentUnchanged) {
    ControlWindow w;
    ASSERT_TRUE(test::showActive(w.window));
    w.controls[0]->setFocus();
    for (int key : {Qt::Key_A, Qt::Key_Left, Qt::Key_Escape}) QTest::keyClick(w.controls[0], Qt::Key(key));
    // Qt offers a key event to the parent when the child ignores it, so the recorded list shows
    // both that the control let each key go and that the order held.
    EXPECT_EQ(w.window.keys, (std::vector<int>{Qt::Key_A, Qt::Key_Left, Qt::Key_Escape}));
    EXPECT_EQ(w.controls[0]->activations, 0);
}

TEST(AccessibleActionControl, TabAndShiftTabMoveAlongTheKeyLoopAndAreConsumed) {
    ControlWindow w;
    ASSERT_TRUE(test::showActive(w.window));
    // Starts in the middle, so there is a neighbour in either direction.
    w.controls[1]->setFocus();
    ASSERT_TRUE(w.controls[1]->hasFocus());
    QTest::keyClick(w.controls[1], Qt::Key_Tab);
    EXPECT_TRUE(w.controls[2]->hasFocus()) << QApplication::focusWidget();
    QTest::keyClick(w.controls[2], Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(w.controls[1]->hasFocus());
    EXPECT_TRUE(w.window.keys.empty());
}

TEST(AccessibleActionControl, ADisabledControlIsLeftOutOfTheKeyLoopAndCannotBePressed) {
    ControlWindow w;
    ASSERT_TRUE(test::showActive(w.window));
    w.controls[1]->setFocus();
    w.controls[1]->setEnabled(false);
    // Disabling the focused control hands focus on; keys no longer reach it.
    EXPECT_FALSE(w.controls[1]->hasFocus());
    // Goes to the window itself, since the disabled control no longer has the focus.
    QTest::keyClick(&w.window, Qt::Key_Return);
    // The direct route has to refuse as well, and say so by returning false, because it does not
    // pass through Qt's key delivery.
    EXPECT_FALSE(w.controls[1]->accessibilityPerformPress());
    EXPECT_EQ(w.controls[1]->activations, 0);

    w.controls[0]->setFocus();
    QTest::keyClick(w.controls[0], Qt::Key_Tab);
    EXPECT_TRUE(w.controls[2]->hasFocus()) << "the disabled control is skipped";
}

TEST(AccessibleActionControl, AControlInAHiddenContainerIgnoresPressesAndIsSkippedByTab) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new CountingControl(&window);
    auto* container = new QWidget(&window);
    // Created between first and last, so it would be the next Tab stop if its container were
    // showing.
    auto* hidden = new CountingControl(container);
    (new QVBoxLayout(container))->addWidget(hidden);
    auto* last = new CountingControl(&window);
    layout->addWidget(first);
    layout->addWidget(container);
    layout->addWidget(last);
    ASSERT_TRUE(test::showActive(window));
    // Only the container is hidden. The control's own isHidden() stays false, so the check has to
    // use its effective visibility, which takes in its ancestors.
    container->hide();

    EXPECT_FALSE(hidden->canBePressed());
    EXPECT_FALSE(hidden->accessibilityPerformPress());
    EXPECT_EQ(hidden->activations, 0);
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(last->hasFocus());
}

TEST(AccessibleActionControl, IsOneAccessibleButtonWithoutChildrenThatAssistiveTechnologyCanPress) {
    ControlWindow w;
    // A real child widget, there to prove that a screen reader meets one button and not a button
    // with a separate label inside.
    auto* label = new QLabel("Inner label", w.controls[0]);
    (void)label;
    w.controls[0]->setAccessibleName("Start recording");
    ASSERT_TRUE(test::showActive(w.window));

    // Qt's accessibility cache owns the interface, so the test must not delete it.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w.controls[0]);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->childCount(), 0);
    EXPECT_EQ(iface->text(QAccessible::Name), "Start recording");
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.controls[0]->activations, 1);

    w.controls[0]->setEnabled(false);
    // The interface fetched before disabling is still in use, so the state has to be checked at
    // the moment of the press; the count stays at 1.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.controls[0]->activations, 1);
}

TEST(AccessibleActionControl, TheBaseActionDoesNothing) {
    AccessibleActionControl control;
    // A control that is not visible refuses presses, so it has to be shown first. Focus is not
    // needed for this route.
    control.show();
    // True means the press was accepted, not that anything happened: the base hook is callable
    // without being overridden.
    EXPECT_TRUE(control.accessibilityPerformPress());
}
