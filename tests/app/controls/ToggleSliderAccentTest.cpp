/*
 * Pins the accent colours, the switch and the slider, mixing plain functions (colour lookup, track
 * and knob geometry, fill fraction) with live widgets driven by QTest events. Setting a state from
 * code is expected to notify nobody, while mouse, keyboard and assistive input must raise the
 * signal and then the callback. Tests that send keys put the toggle in a laid-out window and
 * activate it first; others use a bare widget. Whether the knob slides depends on an environment
 * variable shared by the whole process, which a scope guard sets and clears around the toggles
 * concerned.
 */
#include "ControlsTestSupport.h"
#include "app/controls/BrimlarkSlider.h"
#include "app/controls/BrimlarkToggle.h"
#include "app/controls/HUDPopover.h"
#include "app/controls/Theme.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brimlark;

namespace {

// The tolerance absorbs rounding in the expected decimals yet still tells close shades apart:
// 0.48235 and 0.482 differ by 0.00035, more than 1e-4. Alpha is checked too, so a translucent
// colour fails.
void expectColour(const QColor& c, double r, double g, double b) {
    EXPECT_NEAR(c.redF(), r, 1e-4);
    EXPECT_NEAR(c.greenF(), g, 1e-4);
    EXPECT_NEAR(c.blueF(), b, 1e-4);
    EXPECT_NEAR(c.alphaF(), 1.0, 1e-4);
}

// Must be created before the toggle it is meant to influence. The destructor removes the variable
// instead of restoring an earlier value, so instances must not be nested.
class ScopedReduceMotion {
public:
    explicit ScopedReduceMotion(bool on) { qputenv("BRIMLARK_REDUCE_MOTION", on ? "1" : "0"); }
    ~ScopedReduceMotion() { qunsetenv("BRIMLARK_REDUCE_MOTION"); }
};

} // namespace

TEST(Accent, IsLighterInDarkAppearance) {
    // The decimals are 8-bit channels divided by 255: 123/255 gives 0.48235, 87/255 gives 0.34118
    // and 3/255 gives 0.01176.
    expectColour(brimlarkAccent(Appearance::dark), 1.0, 0.48235, 0.2);
    expectColour(brimlarkAccent(Appearance::light), 1.0, 0.34118, 0.01176);
    expectColour(brimlarkFixedOrange(), 1.0, 0.482, 0.2);
}

TEST(Accent, ResolvesForTheAppearanceTheWidgetIsDrawnIn) {
    QWidget light;
    QPalette palette;
    // An explicit pale window colour keeps the expected light accent independent of the desktop's
    // own palette.
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    light.setPalette(palette);
    expectColour(brimlarkAccent(&light), 1.0, 0.34118, 0.01176);

    // The popover is dark whatever the rest of the application looks like.
    light.show();
    HUDPopoverView menu({}, 200, &light);
    expectColour(brimlarkAccent(&menu), 1.0, 0.48235, 0.2);
    EXPECT_EQ(appearanceOf(darkSurfacePalette()), Appearance::dark);
}

TEST(ToggleGeometry, PlacesTrackAndKnobInTheStandardControl) {
    const QSizeF bounds(40, 40);
    // The 38 by 22 track is centred in the 40 by 40 bounds: (40 - 38) / 2 = 1 and (40 - 22) / 2 =
    // 9. The 18-wide knob keeps 2 units from the track's edge, so it sits at 1 + 2 = 3 when off
    // and at 39 - 2 - 18 = 19 when on.
    EXPECT_EQ(ToggleGeometry::track(bounds), QRectF(1, 9, 38, 22));
    EXPECT_EQ(ToggleGeometry::knob(bounds, true), QRectF(19, 11, 18, 18));
    EXPECT_EQ(ToggleGeometry::knob(bounds, false), QRectF(3, 11, 18, 18));
}

TEST(BrimlarkToggle, AssigningTheStateIsSilentAndRedrawsOnlyOnChange) {
    ScopedReduceMotion motion(false);
    BrimlarkToggle toggle;
    QSignalSpy toggled(&toggle, &BrimlarkToggle::toggled);
    int callbacks = 0;
    toggle.setOnToggle([&](Qt::CheckState) { ++callbacks; });

    toggle.setState(Qt::Checked);
    EXPECT_TRUE(toggle.isOn());
    EXPECT_TRUE(toggle.isAnimating());
    // The first slide has to finish before the value is assigned again; otherwise the check below
    // could see the old animation still running.
    QTRY_VERIFY_WITH_TIMEOUT(!toggle.isAnimating(), 2000);
    toggle.setState(Qt::Checked);
    EXPECT_FALSE(toggle.isAnimating()) << "the same value again starts nothing";
    // These totals cover both assignments, the one that changed the state and the one that did
    // not.
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_EQ(callbacks, 0);
}

TEST(BrimlarkToggle, EveryUserTriggerSignalsThenCallsBackWithTheNewStateInPlace) {
    const std::vector<std::pair<const char*, std::function<void(BrimlarkToggle&)>>> triggers = {
        {"click", [](BrimlarkToggle& t) { QTest::mouseClick(&t, Qt::LeftButton); }},
        {"space", [](BrimlarkToggle& t) { QTest::keyClick(&t, Qt::Key_Space); }},
        {"return", [](BrimlarkToggle& t) { QTest::keyClick(&t, Qt::Key_Return); }},
        {"keypad enter", [](BrimlarkToggle& t) { QTest::keyClick(&t, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"assistive press",
         [](BrimlarkToggle& t) {
             QAccessible::queryAccessibleInterface(&t)->actionInterface()->doAction(
                 QAccessibleActionInterface::pressAction());
         }},
    };
    // A new window and toggle per trigger means each one starts from off, so a single trigger must
    // end in on.
    for (const auto& [name, trigger] : triggers) {
        QWidget window;
        auto* toggle = new BrimlarkToggle(&window);
        (new QVBoxLayout(&window))->addWidget(toggle);
        ASSERT_TRUE(test::showActive(window));
        toggle->setFocus();
        // Both listeners append to one list, which records their order as well as their number.
        // Each also reads isOn() from inside the notification, so a state updated too late shows
        // up as "?".
        std::vector<std::string> order;
        QObject::connect(toggle, &BrimlarkToggle::toggled, [&](Qt::CheckState s) {
            order.push_back(std::string("signal:") + (s == Qt::Checked && toggle->isOn() ? "on" : "?"));
        });
        toggle->setOnToggle([&](Qt::CheckState s) {
            order.push_back(std::string("callback:") + (s == Qt::Checked && toggle->isOn() ? "on" : "?"));
        });
        trigger(*toggle);
        EXPECT_EQ(order, (std::vector<std::string>{"signal:on", "callback:on"})) << name;
    }
}

TEST(BrimlarkToggle, AMixedStateBecomesOnWhenToggled) {
    BrimlarkToggle toggle;
    // Mixed can be assigned but is not part of the cycle: activating goes from mixed to on, then
    // from on to off.
    toggle.setState(Qt::PartiallyChecked);
    toggle.activate();
    EXPECT_EQ(toggle.state(), Qt::Checked);
    toggle.activate();
    EXPECT_EQ(toggle.state(), Qt::Unchecked);
}

TEST(BrimlarkToggle, FlipsOnMouseDownAndIgnoresTheRestOfTheDrag) {
    BrimlarkToggle toggle;
    toggle.show();
    // The press lands in the middle and flips the toggle at once. Dragging to x = 2, on the off
    // side, and releasing there must not flip it back.
    QTest::mousePress(&toggle, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(toggle.isOn());
    QTest::mouseMove(&toggle, QPoint(2, 20));
    QTest::mouseRelease(&toggle, Qt::LeftButton, {}, QPoint(2, 20));
    EXPECT_TRUE(toggle.isOn());
}

TEST(BrimlarkToggle, ADisabledToggleIgnoresClicksKeysAndAssistivePressesAndLosesItsHandCursor) {
    QWidget window;
    auto* toggle = new BrimlarkToggle(&window);
    (new QVBoxLayout(&window))->addWidget(toggle);
    ASSERT_TRUE(test::showActive(window));
    int callbacks = 0;
    toggle->setOnToggle([&](Qt::CheckState) { ++callbacks; });
    EXPECT_EQ(toggle->cursor().shape(), Qt::PointingHandCursor);

    toggle->setEnabled(false);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTest::keyClick(toggle, Qt::Key_Space);
    // The false result tells the caller that the press was not carried out.
    EXPECT_FALSE(toggle->accessibilityPerformPress());
    // Calling activate() directly bypasses event delivery, where Qt itself drops input to disabled
    // widgets, so the toggle needs its own check.
    toggle->activate();
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(callbacks, 0);
    EXPECT_NE(toggle->cursor().shape(), Qt::PointingHandCursor);

    toggle->setEnabled(true);
    EXPECT_EQ(toggle->cursor().shape(), Qt::PointingHandCursor);
}

TEST(BrimlarkToggle, SlidesTheKnobUnlessMotionIsReduced) {
    {
        ScopedReduceMotion motion(false);
        BrimlarkToggle toggle;
        toggle.setOn(true);
        EXPECT_TRUE(toggle.isAnimating());
        // No events are processed between the change and this read, so the knob cannot have
        // arrived yet.
        EXPECT_LT(toggle.knobProgress(), 1.0);
    }
    {
        ScopedReduceMotion motion(true);
        BrimlarkToggle toggle;
        toggle.setOn(true);
        EXPECT_FALSE(toggle.isAnimating());
        EXPECT_EQ(toggle.knobProgress(), 1.0);
    }
}

TEST(BrimlarkToggle, IsAnnouncedAsACheckBoxWithItsValue) {
    BrimlarkToggle toggle;
    toggle.show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::CheckBox);
    EXPECT_EQ(iface->text(QAccessible::Value), "0");
    EXPECT_FALSE(iface->state().checked);
    toggle.setOn(true);
    // The interface obtained before the change is reused, so it must read the live state and not a
    // copy taken at creation.
    EXPECT_EQ(iface->text(QAccessible::Value), "1");
    EXPECT_TRUE(iface->state().checked);
    EXPECT_TRUE(iface->state().checkable);
}

TEST(SliderFill, CoversTheShareUpToTheValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value, minimum, maximum, expected;
    };
    // In the ordinary cases the result is (value - minimum) / (maximum - minimum), so 5 in 0..10
    // gives 0.5. The reversed range needs its own check: (1 - 2) / (0 - 2) would also give a
    // plausible 0.5, but 0 is expected.
    const Case cases[] = {
        {0.5, 1, 1, 0},   // an empty range draws only the bar
        {0, 0, 1, 0},     // at the minimum
        {-3, 0, 1, 0},    // below it
        {nan, 0, 1, 0},   // not a number
        {0.25, 0, 1, 0.25},
        {5, 0, 10, 0.5},
        {12, 0, 10, 1},   // above the maximum: the whole bar
        {1, 2, 0, 0},     // a reversed range
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(sliderFillFraction(c.value, c.minimum, c.maximum), c.expected)
            << c.value << " in " << c.minimum << ".." << c.maximum;
}

TEST(BrimlarkSlider, KeepsADoubleRangeSetRightAfterCreationAndReportsEveryChange) {
    BrimlarkSlider slider;
    slider.setDoubleRange(-1, 3);
    slider.setDoubleValue(2);
    EXPECT_NEAR(slider.doubleValue(), 2, 1e-9);
    // The spy is attached after the setup calls, so the count of two belongs to the next two
    // assignments. The second must carry the clamped 3, not the requested 10.
    QSignalSpy changes(&slider, &BrimlarkSlider::doubleValueChanged);
    slider.setDoubleValue(-1);
    slider.setDoubleValue(10); // clamped to the maximum
    ASSERT_EQ(changes.count(), 2);
    EXPECT_NEAR(changes.at(0).at(0).toDouble(), -1, 1e-9);
    EXPECT_NEAR(changes.at(1).at(0).toDouble(), 3, 1e-9);
    EXPECT_TRUE(slider.hasTracking()) << "continuous: a drag reports as it goes";
}
