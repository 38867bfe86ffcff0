/*
 * Drives a colour well with a real click: a dialog appears under the window, starts from the
 * well's colour, and accepting it updates the well and emits one change.
 */
#include "app/controls/ColorWell.h"

#include <QColorDialog>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using brimlark::ColorWell;

TEST(ColorWell, AClickOpensTheColourDialogWhoseChoiceBecomesTheColour) {
    QWidget window;
    auto* well = new ColorWell(Qt::red, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(well->size(), QSize(30, 26));
    QSignalSpy changes(well, &ColorWell::colorChanged);

    QTest::mouseClick(well, Qt::LeftButton);
    // The dialog is looked up straight after the click, so it must open without blocking; a modal
    // exec() would keep mouseClick() from returning.
    auto* dialog = window.findChild<QColorDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->currentColor(), QColor(Qt::red));
    dialog->setCurrentColor(Qt::blue);
    dialog->accept();
    EXPECT_EQ(well->color(), QColor(Qt::blue));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<QColor>(), QColor(Qt::blue));

    well->setColor(Qt::blue);  // the same colour again: nothing changed
    well->setColor(QColor());  // not a colour
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(well->color(), QColor(Qt::blue));
}
