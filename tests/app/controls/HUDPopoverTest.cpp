/*
 * Tests a popup menu at three levels: size and placement arithmetic, the look a row derives from
 * its action, and real menus opened from an anchor button. Real menus go through a presenter that
 * keeps one current menu for the whole process, so showing another closes the first. Closing
 * leaves the widget to be deleted later by the event loop, which is why the fixture closes the
 * menu and drains events after each test.
 */
#include "ControlsTestSupport.h"
#include "app/controls/BrimlarkSlider.h"
#include "app/controls/CaptureExclusion.h"
#include "app/controls/HUDPopover.h"

#include <QAccessible>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>

using namespace brimlark;

namespace {

// Builds an action whose other fields keep their defaults; the tests count on those meaning
// enabled, unselected and without a subtitle.
HUDPopoverAction action(QString title, std::function<void()> run = {}) {
    return {.title = std::move(title), .symbol = "mic.fill", .action = std::move(run)};
}

class HUDPopoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // At y 500 the anchor leaves room above it for the menus opened here, the tallest of which
        // is 104 pixels.
        anchor.setFixedSize(80, 30);
        anchor.move(400, 500);
        anchor.show();
    }
    void TearDown() override {
        // The menu is closed and its deferred deletion run while the anchor still exists, so no
        // menu carries over into the next test.
        HUDPopoverPresenter::close();
        test::drainEvents();
    }

    // Collects the current menu's views of one type. The list is empty when no menu is open, so
    // callers check its size before indexing.
    template <class Row> std::vector<Row*> rows() const {
        QWidget* menu = HUDPopoverPresenter::current();
        if (!menu) return {};
        auto found = menu->findChildren<Row*>();
        return {found.begin(), found.end()};
    }

    QPushButton anchor{"Anchor"};
};

} // namespace

TEST(HUDPopoverLayout, SizesTheMenuFromItsRows) {
    // The empty menu has a height of its own: the padding of 2 * 10 alone would give 20, not 44.
    EXPECT_EQ(HUDPopoverLayout::preferredSize({}, 260), QSize(260, 44)) << "an empty menu";
    HUDPopoverAction withSubtitle = action("Built-in");
    withSubtitle.subtitle = "48 kHz";
    const std::vector<HUDPopoverEntry> entries = {
        HUDPopoverEntry::section("Microphone"), HUDPopoverEntry::header("Level", "72%"),
        HUDPopoverEntry::action(action("Off")),  HUDPopoverEntry::action(withSubtitle),
        HUDPopoverEntry::separator(),            HUDPopoverEntry::slider({}),
    };
    // Six rows add up to 165, their five gaps of 4 add 20 and the padding adds 20, which makes
    // 205.
    EXPECT_EQ(HUDPopoverLayout::preferredSize(entries, 260),
              QSize(260, 18 + 22 + 34 + 46 + 11 + 34 + 5 * 4 + 2 * 10));
}

TEST(HUDPopoverLayout, AnEmptySubtitleIsAOneLineRow) {
    HUDPopoverAction a = action("Camera");
    // An empty subtitle counts as none, so the row stays 34 high with a 24 pixel tile; real text
    // raises them to 46 and 30.
    a.subtitle = "";
    EXPECT_EQ(HUDPopoverEntry::action(a).rowHeight(), 34);
    EXPECT_EQ(HUDPopoverRowLook(a, false).tileSize, 24);
    a.subtitle = "FaceTime HD";
    EXPECT_EQ(HUDPopoverEntry::action(a).rowHeight(), 46);
    EXPECT_EQ(HUDPopoverRowLook(a, false).tileSize, 30);
}

TEST(HUDPopoverRowLook, SelectionBeatsHoverAndDisabledRowsNeverHover) {
    const QColor accent = brimlarkAccent(Appearance::dark);
    HUDPopoverAction a = action("Row");
    EXPECT_EQ(HUDPopoverRowLook(a, false).background, QColor(Qt::transparent));
    EXPECT_EQ(HUDPopoverRowLook(a, true).background, whiteAlpha(0.10));
    a.isSelected = true;
    // Hover is still passed as true, so the plain accent fill shows that selection replaces the
    // hover fill instead of mixing with it.
    EXPECT_EQ(HUDPopoverRowLook(a, true).background, withAlpha(accent, 0.16));
    EXPECT_EQ(HUDPopoverRowLook(a, true).tile, withAlpha(accent, 0.22));
    EXPECT_EQ(HUDPopoverRowLook(a, true).iconTint, accent);
    EXPECT_EQ(HUDPopoverRowLook(a, true).checkAlpha, 1.0);
    a.isSelected = false;
    a.isEnabled = false;
    // Hover is passed here too, yet the fill stays transparent and the row as a whole fades to
    // 0.42.
    EXPECT_EQ(HUDPopoverRowLook(a, true).background, QColor(Qt::transparent));
    EXPECT_DOUBLE_EQ(HUDPopoverRowLook(a, true).opacity, 0.42);
    EXPECT_EQ(HUDPopoverRowLook(a, true).checkAlpha, 0.0);
}

TEST(HUDPopoverRowLook, ADestructiveSelectedRowIsRedOnTheAccentWithTheCheckMark) {
    HUDPopoverAction a = action("Delete");
    a.role = HUDPopoverActionRole::destructive;
    a.isSelected = true;
    const HUDPopoverRowLook look(a, false);
    const HUDPopoverRowLook plain(action("Plain"), false);
    // The destructive role recolours the icon and title but leaves the selection fill in the
    // accent colour.
    EXPECT_EQ(look.background, withAlpha(brimlarkAccent(Appearance::dark), 0.16));
    EXPECT_EQ(look.iconTint, look.titleColor);
    EXPECT_NE(look.titleColor, plain.titleColor);
    EXPECT_GT(look.titleColor.redF(), 0.9);
    EXPECT_LT(look.titleColor.greenF(), 0.4);
    EXPECT_EQ(look.checkAlpha, 1.0);
}

TEST(HUDPopoverViews, UpperCaseTitlesButKeepTheHeaderNote) {
    HUDPopoverSectionLabel section("Camera", 200);
    EXPECT_EQ(section.text(), "CAMERA");
    // The heights 18, 22 and 11 of these views must match the row heights the layout adds up, or
    // rows would not fill their places in the menu.
    EXPECT_EQ(section.size(), QSize(200, 18));
    HUDPopoverHeaderView header("Input level", "Built-in Mic", 200);
    EXPECT_EQ(header.titleText(), "INPUT LEVEL");
    EXPECT_EQ(header.trailingText(), "Built-in Mic");
    EXPECT_EQ(header.size(), QSize(200, 22));
    EXPECT_EQ(HUDPopoverSeparator(200).size(), QSize(200, 11));
}

TEST_F(HUDPopoverTest, ShowingASecondMenuClosesTheFirst) {
    HUDPopoverPresenter::show({HUDPopoverEntry::action(action("One"))}, &anchor, 240);
    // The QPointer turns null once the widget is deleted, which is how the release is observed at
    // the end.
    QPointer<QWidget> first = HUDPopoverPresenter::current();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(240, 34 + 2 * 10));

    HUDPopoverPresenter::show({HUDPopoverEntry::action(action("Two"))}, &anchor, 240);
    QWidget* second = HUDPopoverPresenter::current();
    EXPECT_NE(second, first.data());
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Counts visible popups across the application, so a first menu that stayed on screen would
    // make the count two even though current() had moved on.
    const auto open = std::count_if(windows.begin(), windows.end(),
                                    [](QWidget* w) { return w->isVisible() && w->windowType() == Qt::Popup; });
    EXPECT_EQ(open, 1);
    EXPECT_TRUE(second->isVisible());
    // The first menu is hidden by now but may still exist; draining runs its deferred deletion.
    test::drainEvents();
    EXPECT_FALSE(first) << "the closed menu is released";
}

TEST_F(HUDPopoverTest, OpensAboveItsAnchorAndIsLeftOutOfCapture) {
    HUDPopoverPresenter::show({HUDPopoverEntry::action(action("One"))}, &anchor, 240);
    QWidget* menu = HUDPopoverPresenter::current();
    ASSERT_NE(menu, nullptr);
    const QRect anchorRect(anchor.mapToGlobal(QPoint(0, 0)), anchor.size());
    EXPECT_LT(menu->geometry().bottom(), anchorRect.top());
    // Integer centres agree because both widths are even: 80 wide from 400 spans 400 to 479, 240
    // wide from 320 spans 320 to 559, and both centres come out as 439.
    EXPECT_EQ(menu->geometry().center().x(), anchorRect.center().x());

    // The id is taken while the menu is alive, since it is needed after the widget has been
    // destroyed.
    const auto id = static_cast<std::uint32_t>(menu->winId());
    auto ids = CaptureExclusion::excludedWindowIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end());
    HUDPopoverPresenter::close();
    test::drainEvents();
    ids = CaptureExclusion::excludedWindowIds();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), id), ids.end()) << "a released menu leaves the registry";
}

TEST(HUDPopoverPlacement, PrefersAboveFallsBackBelowAndStaysOnScreen) {
    const QRect screen(0, 0, 1920, 1080);
    // The anchor's centre is 900 + 60 = 960, less half the menu's width gives 860. Above the
    // anchor the top is 494, which fits.
    EXPECT_EQ(HUDPopoverPresenter::placement(QRect(900, 800, 120, 30), QSize(200, 300), screen),
              QPoint(860, 800 - 6 - 300));
    // Above would start at 100 - 6 - 300 = -206, off the screen, so the menu goes 6 below the
    // anchor's lower edge at 130.
    EXPECT_EQ(HUDPopoverPresenter::placement(QRect(900, 100, 120, 30), QSize(200, 300), screen),
              QPoint(860, 130 + 6));
    // Centring would give 20 - 100 = -80 here and 1910 - 100 = 1810 in the next case; they are
    // clamped to 0 and to 1920 - 200 = 1720.
    EXPECT_EQ(HUDPopoverPresenter::placement(QRect(0, 800, 40, 30), QSize(200, 300), screen).x(), 0);
    EXPECT_EQ(HUDPopoverPresenter::placement(QRect(1900, 800, 20, 30), QSize(200, 300), screen).x(), 1720);
}

TEST_F(HUDPopoverTest, ClickingAnEnabledRowClosesTheMenuFirstThenRunsTheActionOnMouseDown) {
    bool ran = false;
    // A non-null marker that is not dereferenced: the later check for null can pass only if the
    // action really stored current().
    QWidget* openDuringAction = reinterpret_cast<QWidget*>(1);
    HUDPopoverPresenter::show({HUDPopoverEntry::action(action("Mute",
                                                              [&] {
                                                                  ran = true;
                                                                  openDuringAction = HUDPopoverPresenter::current();
                                                                  // An action may open the next menu.
                                                                  HUDPopoverPresenter::show(
                                                                      {HUDPopoverEntry::separator()}, &anchor, 200);
                                                              }))},
                              &anchor, 240);
    QPointer<QWidget> first = HUDPopoverPresenter::current();
    auto found = rows<HUDPopoverRowView>();
    ASSERT_EQ(found.size(), 1u);
    // Sends a press without a release, so the action must have run by the time this returns. The
    // menu closes while its own row is still handling the event, so the row has to outlive that
    // close.
    QTest::mousePress(found[0], Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(ran) << "runs on mouse down";
    EXPECT_EQ(openDuringAction, nullptr) << "the menu is closed before the action runs";
    ASSERT_NE(HUDPopoverPresenter::current(), nullptr);
    EXPECT_NE(HUDPopoverPresenter::current(), first.data());
    EXPECT_TRUE(HUDPopoverPresenter::current()->isVisible()) << "the menu the action opened stays open";
}

TEST_F(HUDPopoverTest, ADisabledRowIgnoresClicksAndKeepsTheMenuOpen) {
    bool ran = false;
    HUDPopoverAction disabled = action("Unplugged", [&] { ran = true; });
    disabled.isEnabled = false;
    HUDPopoverPresenter::show({HUDPopoverEntry::action(disabled)}, &anchor, 240);
    QWidget* menu = HUDPopoverPresenter::current();
    auto found = rows<HUDPopoverRowView>();
    ASSERT_EQ(found.size(), 1u);
    QTest::mouseClick(found[0], Qt::LeftButton, {}, QPoint(20, 10));
    // The accessibility press is a second way to trigger a row; it must refuse as well and report
    // false.
    EXPECT_FALSE(found[0]->accessibilityPerformPress());
    EXPECT_FALSE(ran);
    EXPECT_EQ(HUDPopoverPresenter::current(), menu);
    EXPECT_TRUE(menu->isVisible());
}

TEST_F(HUDPopoverTest, TheSliderReportsEveryChangeAndTheMenuStaysOpen) {
    std::vector<double> values;
    HUDPopoverPresenter::show(
        {HUDPopoverEntry::slider({.value = 2, .minValue = 0, .maxValue = 10, .onChange = [&](double v) {
                                      values.push_back(v);
                                  }})},
        &anchor, 240);
    QWidget* menu = HUDPopoverPresenter::current();
    auto sliders = rows<HUDPopoverSliderView>();
    ASSERT_EQ(sliders.size(), 1u);
    BrimlarkSlider* slider = sliders[0]->slider();
    EXPECT_NEAR(slider->doubleValue(), 2, 1e-9);
    EXPECT_TRUE(values.empty()) << "building the menu reports nothing";
    // The view is the menu's 240 less 10 of padding on both sides.
    EXPECT_EQ(sliders[0]->size(), QSize(220, 34));
    slider->setDoubleValue(3);
    slider->setDoubleValue(4);
    slider->setDoubleValue(5);
    // Three changes give three reports, so values set in quick succession are not merged into one.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_NEAR(values.back(), 5, 1e-9);
    EXPECT_EQ(HUDPopoverPresenter::current(), menu);
}

TEST_F(HUDPopoverTest, RowsAreBuiltOneWidthWithinTheMenu) {
    HUDPopoverAction withSubtitle = action("Built-in");
    withSubtitle.subtitle = "48 kHz";
    HUDPopoverPresenter::show({HUDPopoverEntry::action(action("Plain")), HUDPopoverEntry::action(withSubtitle)},
                              &anchor, 260);
    // findChildren() returns children in the order they were added, so found[0] is the first entry
    // of the menu.
    auto found = rows<HUDPopoverRowView>();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->size(), QSize(240, 34));
    EXPECT_EQ(found[1]->size(), QSize(240, 46));
    EXPECT_EQ(found[0]->pos(), QPoint(10, 10));
    EXPECT_EQ(found[1]->pos(), QPoint(10, 10 + 34 + 4));
    EXPECT_EQ(HUDPopoverPresenter::current()->size(), QSize(260, 34 + 46 + 4 + 20));
}

TEST_F(HUDPopoverTest, ARowIsAnnouncedAsOneButtonNamedByItsTitle) {
    HUDPopoverAction selected = action("Built-in Microphone");
    selected.subtitle = "48 kHz";
    selected.isSelected = true;
    HUDPopoverPresenter::show({HUDPopoverEntry::action(selected)}, &anchor, 260);
    auto found = rows<HUDPopoverRowView>();
    ASSERT_EQ(found.size(), 1u);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(found[0]);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    // With no accessible children, the icon and labels are not announced apart from the row; the
    // subtitle and the selected state are joined into the description instead.
    EXPECT_EQ(iface->childCount(), 0);
    EXPECT_EQ(iface->text(QAccessible::Name), "Built-in Microphone");
    EXPECT_EQ(iface->text(QAccessible::Description), "48 kHz, Selected");
}
