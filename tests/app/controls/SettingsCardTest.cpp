/*
 * Checks the geometry of settings cards and of the rows inside them: where separators stand, what
 * hiding a row does to the height, and how a row places its title and control. The helpers build
 * plain toggle rows and force a layout at a fixed width, so positions can be compared as exact
 * pixels. The row tests use a row alone, without a card.
 */
#include "ControlsTestSupport.h"
#include "app/controls/BrimlarkSlider.h"
#include "app/controls/BrimlarkToggle.h"
#include "app/controls/SettingsCard.h"

#include <QLabel>
#include <QLayout>
#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// The rows have no symbol and a control that does not stretch, and each is 40 px tall in a card.
std::vector<QWidget*> toggleRows(int count) {
    std::vector<QWidget*> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(SettingsRow::standard("", QString("Row %1").arg(i), new BrimlarkToggle, false));
    return rows;
}

// Lays a widget out at a width, as its window would.
void layOut(QWidget& widget, int width) {
    // The order counts: pending events are handled first, then the width is fixed so that
    // adjustSize() works out the height for it, and activating the layout places the children at
    // once.
    test::drainEvents();
    widget.setFixedWidth(width);
    widget.adjustSize();
    widget.layout()->activate();
}

} // namespace

TEST(SettingsCard, PutsASeparatorAboveEveryRowButTheFirst) {
    SettingsCard single(toggleRows(1));
    EXPECT_EQ(single.separatorAbove(0), nullptr);
    // The card's descendants must be the row itself and what the row contains; one more would mean
    // that a separator had been made after all.
    EXPECT_EQ(single.findChildren<QWidget*>().size(), single.row(0)->findChildren<QWidget*>().size() + 1);

    SettingsCard card(toggleRows(3));
    EXPECT_EQ(card.separatorAbove(0), nullptr);
    EXPECT_NE(card.separatorAbove(1), nullptr);
    EXPECT_NE(card.separatorAbove(2), nullptr);
    EXPECT_EQ(card.separatorAbove(3), nullptr);
}

TEST(SettingsCard, HidingARowTakesItsSeparatorAndItsSpace) {
    SettingsCard card(toggleRows(3));
    card.show();
    layOut(card, 300);
    // Three 40 px rows and two 1 px separators make 122; without the last row and its separator 81
    // remain.
    EXPECT_EQ(card.height(), 3 * 40 + 2 * 1);

    card.setRowVisible(2, false);
    layOut(card, 300);
    EXPECT_TRUE(card.row(2)->isHidden());
    EXPECT_TRUE(card.separatorAbove(2)->isHidden());
    EXPECT_FALSE(card.separatorAbove(1)->isHidden());
    EXPECT_EQ(card.height(), 2 * 40 + 1);

    card.setRowVisible(2, true);
    layOut(card, 300);
    EXPECT_EQ(card.height(), 3 * 40 + 2 * 1);
}

// A separator follows the row below it, not the one above. Hiding row 0 therefore leaves row 1's
// separator in place, now at y 0.
TEST(SettingsCard, HidingTheFirstRowLeavesTheNextSeparatorAtTheTop) {
    SettingsCard card(toggleRows(3));
    card.show();
    card.setRowVisible(0, false);
    layOut(card, 300);
    EXPECT_TRUE(card.row(0)->isHidden());
    EXPECT_FALSE(card.separatorAbove(1)->isHidden());
    EXPECT_EQ(card.separatorAbove(1)->y(), 0);
}

TEST(SettingsCard, IgnoresIndicesOutsideTheRows) {
    SettingsCard card(toggleRows(3));
    card.show();
    // 3 is the first index past the end; -1 and 100 lie further out on either side.
    for (int index : {3, -1, 100}) card.setRowVisible(index, false);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(card.row(i)->isHidden());
    EXPECT_FALSE(card.separatorAbove(1)->isHidden());
    EXPECT_FALSE(card.separatorAbove(2)->isHidden());
}

TEST(SettingsRow, AFixedControlKeepsItsSizeAtTheTrailingInset) {
    auto* toggle = new BrimlarkToggle;
    std::unique_ptr<RowContainer> row(SettingsRow::standard("", "Show cursor", toggle, false));
    row->show();
    layOut(*row, 320);
    EXPECT_EQ(row->height(), 40);
    EXPECT_EQ(toggle->width(), 40);
    // QRect::right() is the last column inside, so + 1 gives the outer edge: 306, with the 40 px
    // toggle starting at 266.
    EXPECT_EQ(toggle->geometry().right() + 1, 320 - 14);
    // Without a symbol the title starts at the leading inset.
    auto* title = row->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Show cursor");
    EXPECT_EQ(title->x(), 14);
    EXPECT_EQ(toggle->accessibleName(), "Show cursor");
}

TEST(SettingsRow, AStretchedControlFillsFromTheTitleToTheTrailingInset) {
    auto* slider = new BrimlarkSlider;
    std::unique_ptr<RowContainer> row(SettingsRow::standard("speaker.wave.2", "Volume", slider, true));
    row->show();
    layOut(*row, 320);
    const auto labels = row->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2); // the symbol and the title
    // findChildren returns direct children in child order, so this also relies on the symbol
    // coming before the title.
    const QLabel* symbol = labels[0];
    const QLabel* title = labels[1];
    EXPECT_EQ(symbol->x(), 14);
    EXPECT_EQ(symbol->width(), 20);
    EXPECT_EQ(title->x(), 14 + 20 + 10);
    EXPECT_EQ(slider->x(), title->geometry().right() + 1 + 10);
    EXPECT_EQ(slider->geometry().right() + 1, 320 - 14);
    EXPECT_EQ(slider->accessibleName(), "Volume");
}

TEST(SettingsRow, ACustomRowInsetsItsViewAndTakesItsHeight) {
    auto* view = new QWidget;
    view->setFixedHeight(30);
    std::unique_ptr<RowContainer> row(SettingsRow::custom(view, 6));
    row->show();
    layOut(*row, 300);
    // The side insets are 14 each, leaving 272 of 300; the given 6 applies above and below, so the
    // row is 6 + 30 + 6 = 42 tall.
    EXPECT_EQ(view->geometry(), QRect(14, 6, 300 - 28, 30));
    EXPECT_EQ(row->height(), 42);
}
