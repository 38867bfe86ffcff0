// The settings page blocks offscreen: sections and their separators, inline and stacked rows, a
// leading view in place of the title, the pill bar reconfigured, pill looks, controls kept across
// page rebuilds, and the pane scrolled back to its title.
#include "app/home/SettingsComponents.h"

#include "app/controls/SettingsCard.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace brimlark {
namespace {

// The row comes back without a parent. A test either hands it to a section or has to delete it
// itself.
SettingsCardRow* inlineRow(const QString& title, const QString& detail = {}) {
    return new SettingsCardRow("gearshape.fill", Qt::gray, title, detail, new QCheckBox, CardLayout::inlineControl);
}

TEST(SettingsComponents, SectionsHoldTheirRowsWithOneSeparatorBetweenNeighbours) {
    // The counts 0, 1 and 3 expect 0, 0 and 2 separators. The empty section is the edge case: rows
    // - 1 would be -1, hence the std::max below.
    for (int rows : {0, 1, 3}) {
        std::vector<QWidget*> made;
        for (int i = 0; i < rows; ++i) made.push_back(inlineRow(QString("Row %1").arg(i)));
        SettingsSectionView section("Behavior", made);
        EXPECT_EQ(section.titleLabel()->text(), "Behavior");
        ASSERT_EQ(section.card()->rowCount(), rows);
        int separators = 0;
        // separatorAbove gives null for a row without a line above it, and each non-null answer
        // adds one to the count.
        for (int i = 0; i < rows; ++i) separators += section.card()->separatorAbove(i) != nullptr;
        EXPECT_EQ(separators, std::max(rows - 1, 0)) << rows;
        // The card must hold the very widgets it was given, in the same order, not copies or
        // wrappers.
        for (int i = 0; i < rows; ++i) EXPECT_EQ(section.card()->row(i), made[static_cast<std::size_t>(i)]);
    }
}

TEST(SettingsComponents, InlineRowsAreFixedAndStackedRowsGrowWithTheirContent) {
    SettingsCardRow* plain = inlineRow("Auto copy");
    EXPECT_EQ(plain->detailLabel(), nullptr);
    EXPECT_EQ(plain->titleLabel()->text(), "Auto copy");
    // Equal minimum and maximum heights are what fix an inline row at 74, whatever space its
    // layout offers.
    EXPECT_EQ(plain->minimumHeight(), 74);
    EXPECT_EQ(plain->maximumHeight(), 74);
    // This row never went into a section, so nothing else would free it.
    delete plain;

    // Content 200 high cannot fit in the 122 that a short stacked row takes, so the row's own hint
    // has to grow with it.
    auto* tall = new QWidget;
    tall->setFixedSize(100, 200);
    SettingsCardRow stackedTall("sparkles", Qt::yellow, "AI tools", "", tall, CardLayout::stacked);
    EXPECT_GT(stackedTall.minimumSizeHint().height(), 122);

    SettingsCardRow stackedShort("sparkles", Qt::yellow, "AI tools", "", new QLabel("x"), CardLayout::stacked);
    // The 122 floor may come from the layout's hint or from an explicit minimum height, so the
    // larger of the two is compared.
    EXPECT_EQ(std::max(stackedShort.minimumSizeHint().height(), stackedShort.minimumHeight()), 122);

    // Twelve repeats of 39 characters make 468, far more than one line holds at a width of 360, so
    // the detail has to wrap.
    const QString longDetail = QString("Connect an assistant to your captures. ").repeated(12);
    SettingsCardRow wrapping("sparkles", Qt::yellow, "AI tools", longDetail, new QLabel("x"), CardLayout::stacked);
    // Without height-for-width support the next call would return -1, so this is settled first.
    ASSERT_TRUE(wrapping.layout()->hasHeightForWidth());
    EXPECT_GT(wrapping.layout()->heightForWidth(360), 122);
    EXPECT_TRUE(wrapping.detailLabel()->wordWrap());
}

TEST(SettingsComponents, LeadingOverrideReplacesTheTextButStillNamesTheControl) {
    auto* folder = new QLabel("/home/u/Pictures/Brimlark/screenshots");
    auto* control = new QCheckBox;
    SettingsCardRow row("photo.fill", Qt::blue, "Screenshots folder", "ignored", control, CardLayout::inlineControl,
                        folder);
    // With a leading view there is no title or detail label at all. The title then survives only
    // as the control's accessible name, which keeps the bare checkbox identifiable to a screen
    // reader.
    EXPECT_EQ(row.titleLabel(), nullptr);
    EXPECT_EQ(row.detailLabel(), nullptr);
    EXPECT_EQ(folder->parentWidget(), &row);
    EXPECT_EQ(control->accessibleName(), "Screenshots folder");
}

TEST(SettingsComponents, IconTileShowsKnownSymbolsAndStaysEmptyForOthers) {
    ColoredIconView tile("gearshape.fill", Qt::gray);
    EXPECT_TRUE(tile.showsSymbol());
    tile.update("no.such.symbol", Qt::red, 13);
    EXPECT_FALSE(tile.showsSymbol());
    // The tint is taken even when the symbol is unknown; only the drawing inside the tile is left
    // out.
    EXPECT_EQ(tile.tint(), QColor(Qt::red));
    tile.resize(30, 30);
    // grab renders the widget into a pixmap, so the paint code runs without a window on screen.
    tile.grab();  // paints without a symbol
}

TEST(SettingsComponents, ConfiguringTwiceKeepsOnlyTheSecondPillsAndCallback) {
    SettingsPillTabBar bar;
    std::vector<int> first, second;
    bar.configure({{"a", "A", "gearshape.fill", Qt::gray}, {"b", "B", "video.fill", Qt::red}},
                  [&](int i) { first.push_back(i); });
    // QPointer turns null once the pill is destroyed, which makes the deletion visible below.
    QPointer<SettingsTabPill> old = bar.pills()[0];
    bar.configure({{"x", "X", "folder.fill", Qt::gray}, {"y", "Y", "sparkles", Qt::gray}, {"z", "Z", "link", Qt::gray}},
                  [&](int i) { second.push_back(i); });
    ASSERT_EQ(bar.pills().size(), 3u);
    EXPECT_EQ(bar.pills()[1]->category().id, "y");
    // The old pills go through deferred deletion. No event loop runs here, so the pending
    // deletions are delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());

    bar.show();
    // One pill is pressed with the mouse and the next through accessibility. Both routes must
    // reach the second callback with the pill's index, giving 1 and then 2, and leave the first
    // callback silent.
    QTest::mouseClick(bar.pills()[1], Qt::LeftButton);
    EXPECT_TRUE(bar.pills()[2]->accessibilityPerformPress());
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, (std::vector<int>{1, 2}));

    bar.markSelected(2);
    EXPECT_EQ(bar.pills()[2]->accessibleValue(), "Selected");
    EXPECT_TRUE(bar.pills()[2]->accessibleSelected());
    EXPECT_EQ(bar.pills()[0]->accessibleValue(), "");
    EXPECT_FALSE(bar.pills()[0]->isSelected());
}

TEST(SettingsComponents, HoverLightensOnlyPillsThatAreNotSelected) {
    struct Case {
        bool selected;
        bool hovering;
        PillLook look;
    };
    // Selection wins over hovering: both selected cases expect the same look, and only the
    // unselected pair differs.
    for (const Case& c : {Case{true, false, {0.12, 1, 1}}, Case{true, true, {0.12, 1, 1}},
                          Case{false, true, {0.06, 0.85, 0.85}}, Case{false, false, {0, 0.55, 0.65}}}) {
        EXPECT_EQ(pillLook(c.selected, c.hovering), c.look) << c.selected << c.hovering;
    }
}

TEST(SettingsComponents, ClearingSectionsKeepsMarkedControlsWithTheirValues) {
    SettingsContentPane pane;
    auto* kept = new QCheckBox;
    // The mark is on the control, not on its container. clearSections therefore has to find the
    // checkbox nested inside holder and take it out before the page's widgets are deleted.
    SettingsContentPane::keepAcrossPages(kept);
    auto* holder = new QWidget;  // a page's own container around a kept control
    kept->setParent(holder);
    QPointer<QCheckBox> dropped = new QCheckBox;
    pane.addSection("General", {new SettingsCardRow("gearshape.fill", Qt::gray, "Auto copy", "", holder,
                                                    CardLayout::inlineControl),
                                inlineRow("Other")});
    // The cast to QCheckBox holds only because inlineRow puts one in each row it makes.
    static_cast<QCheckBox*>(static_cast<SettingsCardRow*>(pane.sections()[0]->card()->row(1))->control())
        ->setChecked(true);
    pane.addSection("More", {new SettingsCardRow("link", Qt::blue, "Dropped", "", dropped, CardLayout::inlineControl)});
    kept->setChecked(true);
    ASSERT_EQ(pane.sections().size(), 2u);

    pane.clearSections();
    // Clearing only schedules the deletions. Delivering them here proves that the unmarked control
    // really goes, and that the marked one is no longer inside what is deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pane.sections().empty());
    EXPECT_TRUE(dropped.isNull());
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->isChecked());

    // The kept control now goes straight into a row, without its old holder, and must be
    // reparented there with its check still set.
    pane.addSection("General", {new SettingsCardRow("gearshape.fill", Qt::gray, "Auto copy", "", kept,
                                                    CardLayout::inlineControl)});
    EXPECT_EQ(kept->parentWidget(), pane.sections()[0]->card()->row(0));
    EXPECT_TRUE(kept->isChecked());
}

TEST(SettingsComponents, ScrollToTopShowsTheTitleOnLongAndShortPages) {
    SettingsContentPane pane;
    // The small fixed size forces scrolling later: twelve rows of 74 need 888 pixels, more than
    // twice the pane's 400.
    pane.resize(600, 400);
    pane.titleLabel()->setText("General");
    pane.show();
    pane.scrollToTop();
    // An empty page has nothing to scroll, and scrollToTop must still leave the bar at 0.
    EXPECT_EQ(pane.scrollArea()->verticalScrollBar()->value(), 0);

    std::vector<QWidget*> rows;
    for (int i = 0; i < 12; ++i) rows.push_back(inlineRow(QString("Row %1").arg(i)));
    pane.addSection("Long", rows);
    // The new section is shown and laid out through posted events, then the area takes its size.
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::processEvents();
        pane.scrollArea()->widget()->layout()->activate();
    }
    QScrollBar* bar = pane.scrollArea()->verticalScrollBar();
    // Without a scroll range the bar would be at 0 anyway, and the last check would pass without
    // testing anything.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    pane.scrollToTop();
    EXPECT_EQ(bar->value(), 0);
}

} // namespace
} // namespace brimlark
