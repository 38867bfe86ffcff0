// The review window's small controls: their looks as values, the press rules of the tab and the
// chip, the thin scroll bar as drawn, the top-down document view and the fractional font size.
#include "ControlsTestSupport.h"
#include "app/controls/ReduceMotion.h"
#include "app/controls/ReviewFlippedView.h"
#include "app/controls/ReviewPillControls.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/ThinScroller.h"
#include "app/controls/Theme.h"

#include <QAccessible>
#include <QScreen>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace brimlark;

// Selection outranks hovering: both selected rows expect the same accent label and 16 % accent
// pill, so hovering shows only on an unselected tab. The idle pill is compared with
// whiteAlpha(0.0) exactly, because QColor equality looks at the colour components as well as the
// alpha.
TEST(ReviewTabLook, LabelAndPillPerState) {
    const QColor accent = ReviewTheme::accent();
    struct Row {
        ReviewTabLook look;
        QColor label;
        QColor pill;
    };
    const Row rows[] = {
        {{.isSelected = true, .hovering = false}, accent, withAlpha(accent, 0.16)},
        {{.isSelected = true, .hovering = true}, accent, withAlpha(accent, 0.16)},
        {{.isSelected = false, .hovering = true}, whiteAlpha(0.90), whiteAlpha(0.08)},
        {{.isSelected = false, .hovering = false}, whiteAlpha(0.55), whiteAlpha(0.0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "selected " << row.look.isSelected << " hovering " << row.look.hovering);
        EXPECT_EQ(row.look.labelColor(), row.label);
        EXPECT_EQ(row.look.pillFill(), row.pill);
    }
}

TEST(ReviewSelectionChipLook, FillBrightensWhileHovered) {
    EXPECT_EQ(ReviewSelectionChipLook{.hovering = false}.fill(), whiteAlpha(0.08));
    EXPECT_EQ(ReviewSelectionChipLook{.hovering = true}.fill(), whiteAlpha(0.12));
}

TEST(ReviewTabButton, ReducedMotionSelectsAndHoversAtOnce) {
    // The override lasts for this test's scope. Nothing waits between a change and its check, so a
    // fill that still had to animate towards its target would fail.
    ReduceMotionProvider::Override reduced(true);
    QWidget window;
    auto* tab = new ReviewTabButton("Details", &window);
    ASSERT_TRUE(test::showActive(window));

    tab->setSelected(true);
    // drawnPillFill() is what the tab paints now and look() gives the value for its state; with
    // motion reduced the two must agree straight away.
    EXPECT_EQ(tab->drawnPillFill(), tab->look().pillFill());
    EXPECT_TRUE(tab->property("selected").toBool());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(tab)->state().selected);

    tab->setSelected(false);
    // The enter event is made by hand and sent synchronously, so the hover does not depend on
    // where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(tab, &enter);
    // This is the fill of an unselected, hovered tab, so it proves that the accent pill has gone
    // as well as that the hover has arrived.
    EXPECT_EQ(tab->drawnPillFill(), whiteAlpha(0.08));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(tab)->state().selected);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tab)->text(QAccessible::Name), "Details");
}

// A mouse press acts even on a disabled control (its owner decides); keys act only while enabled.
TEST(ReviewPillControls, PressFiresWhateverTheStateKeysOnlyWhileEnabled) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* tab = new ReviewTabButton("Transcript", &window);
    auto* chip = new ReviewSelectionChip("globe", "Public", &window);
    // This tab takes no part in the press loop; it is the next stop in the focus chain for the Tab
    // check at the end.
    auto* after = new ReviewTabButton("Comments", &window);
    row->addWidget(tab);
    row->addWidget(chip);
    row->addWidget(after);
    ASSERT_TRUE(test::showActive(window));

    const std::vector<ReviewPressControl*> controls{tab, chip};
    for (ReviewPressControl* control : controls) {
        for (bool enabled : {true, false}) {
            SCOPED_TRACE(testing::Message() << control->metaObject()->className() << " enabled " << enabled);
            // Each pass has its own counter and handler. Enabled, the count runs 1 after Space, 2
            // after the press and 2 after the release; disabled, it runs 0, 1, 1.
            int clicks = 0;
            control->onClick = [&] { ++clicks; };
            control->setEnabled(enabled);
            control->setFocus(Qt::TabFocusReason);
            QTest::keyClick(control, Qt::Key_Space);
            EXPECT_EQ(clicks, enabled ? 1 : 0);
            QTest::mousePress(control, Qt::LeftButton, {}, QPoint(6, 6));
            EXPECT_EQ(clicks, enabled ? 2 : 1) << "the press acts before any release";
            QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(6, 6));
            EXPECT_EQ(clicks, enabled ? 2 : 1);
            // The inner loop ends with the control disabled, and a disabled widget cannot take the
            // focus, so without this the chip could not be focused after the loop.
            control->setEnabled(true);
        }
    }
    // Handling Space must not make the control swallow Tab: the focus has to move on to the
    // following control.
    chip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chip, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
}

// An unknown symbol costs the chip its icon and nothing else. The markup in the new title must
// come back literally, from the title and from both descriptions.
TEST(ReviewSelectionChip, UnknownSymbolStillUpdatesTitleAndName) {
    ReviewSelectionChip chip("lock.fill", "Private");
    EXPECT_TRUE(chip.hasIcon());
    chip.updateContent("no.such.symbol", "<b>Team</b>");
    EXPECT_FALSE(chip.hasIcon());
    EXPECT_EQ(chip.title(), "<b>Team</b>");
    EXPECT_EQ(chip.iconDescription(), "<b>Team</b>");
    EXPECT_EQ(chip.accessibleName(), "<b>Team</b>");
    // Only the width is chosen here; the height comes from the size hint, which must be 32.
    chip.resize(200, chip.sizeHint().height());
    EXPECT_EQ(chip.height(), 32);
    QImage image(chip.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is filled before anything is drawn on it.
    image.fill(Qt::black);
    chip.render(&image); // draws without an icon and without failing
}

// Along the bar the knob loses 2 px at each end: a part 50 long starting at 10 gives a knob from
// 12, 46 long. Across it loses 28 % on each side: of 8 px, 2.24 are left free and 3.52 filled. A
// part with no width or no height has no knob.
TEST(ThinScroller, KnobInsetsAcrossAndAtTheEnds) {
    struct Row {
        QRectF part;
        Qt::Orientation orientation;
        std::optional<QRectF> knob;
    };
    const Row rows[] = {
        {QRectF(0, 10, 8, 50), Qt::Vertical, QRectF(2.24, 12, 3.52, 46)},
        {QRectF(10, 0, 50, 8), Qt::Horizontal, QRectF(12, 2.24, 46, 3.52)},
        {QRectF(0, 0, 0, 50), Qt::Vertical, std::nullopt},
        {QRectF(0, 0, 8, 0), Qt::Vertical, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto knob = thinScrollerKnob(row.part, row.orientation);
        // This has to stop the test on a mismatch, since the lines below dereference both
        // optionals.
        ASSERT_EQ(knob.has_value(), row.knob.has_value());
        if (!knob) continue;
        EXPECT_NEAR(knob->x(), row.knob->x(), 1e-9);
        EXPECT_NEAR(knob->y(), row.knob->y(), 1e-9);
        EXPECT_NEAR(knob->width(), row.knob->width(), 1e-9);
        EXPECT_NEAR(knob->height(), row.knob->height(), 1e-9);
    }
}

TEST(ThinScroller, FittingContentShowsNoBarAndScrollingDrawsOnlyThePaleKnob) {
    QScrollArea area;
    area.resize(200, 200);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ThinScroller::apply(&area);
    auto* content = new QWidget;
    // 180 by 100 fits the 200 by 200 area, so the as-needed bar must stay hidden; the later height
    // of 1000 forces it to appear.
    content->setFixedSize(180, 100);
    area.setWidget(content);
    area.show();
    test::drainEvents();
    EXPECT_FALSE(area.verticalScrollBar()->isVisible());

    content->setFixedSize(180, 1000);
    test::drainEvents();
    QScrollBar* bar = area.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), ThinScroller::width);

    QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // Leaving out DrawWindowBackground keeps the widget's background out of the image, so every
    // pixel the bar does not paint itself stays black.
    bar->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The area is scrolled to the top and shows about a fifth of the content, so the knob covers y
    // 10 while a point 10 px above the bar's lower end is bare track.
    const QPoint knobCentre(bar->width() / 2, 10);
    const QPoint track(bar->width() / 2, bar->height() - 10);
    EXPECT_EQ(image.pixelColor(track), QColor(Qt::black)) << "no track behind the knob";
    EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::black)) << "the knob is inset from the edges";
    EXPECT_NEAR(image.pixelColor(knobCentre).redF(), 0.22, 0.02) << "white at 22 % over black";
}

// The resizable area stretches the view to its viewport, 400 less the frame, yet the labels must
// stack from y 0 with no gap between them. QRect::bottom() is the last row inside, hence the + 1.
TEST(ReviewFlippedView, ShortContentStaysAtTheTop) {
    QScrollArea area;
    area.resize(300, 400);
    area.setWidgetResizable(true);
    auto* view = new ReviewFlippedView;
    auto* first = new QLabel("first");
    auto* second = new QLabel("second");
    view->column()->addWidget(first);
    view->column()->addWidget(second);
    area.setWidget(view);
    area.show();
    test::drainEvents();
    EXPECT_GE(view->height(), 390);
    EXPECT_EQ(first->y(), 0);
    EXPECT_EQ(second->y(), first->geometry().bottom() + 1);
}

// The font carries the fractional size; Qt 6.4 draws glyphs at whole pixels, so what is drawn lies
// between the two neighbouring whole sizes.
TEST(ControlFont, FractionalSizesKeepTheirFraction) {
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // Ten wide letters add up the small difference in advance between neighbouring sizes.
    const QString sample = "MMMMMMMMMM";
    for (double size : {13.5, 12.5, 10.5, 9.5}) {
        SCOPED_TRACE(size);
        const QFont font = controlFont(size, QFont::DemiBold);
        // Sizes are given in pixels while the font stores points, 72 to the inch: at 96 dpi, 13.5
        // px is 10.125 pt.
        EXPECT_NEAR(font.pointSizeF() * dpi / 72, size, 1e-9);
        EXPECT_EQ(font.weight(), QFont::DemiBold);
        // Truncation gives the lower neighbour, so 13.5 is held between 13 and 14. Both bounds are
        // inclusive because rounded advances may equal those of a whole size.
        const int whole = static_cast<int>(size);
        const double at = QFontMetricsF(font).horizontalAdvance(sample);
        EXPECT_GE(at, QFontMetricsF(controlFont(whole, QFont::DemiBold)).horizontalAdvance(sample));
        EXPECT_LE(at, QFontMetricsF(controlFont(whole + 1, QFont::DemiBold)).horizontalAdvance(sample));
    }
    EXPECT_EQ(controlFont(12.0, QFont::Normal), controlFont(12, QFont::Normal));
    // A size that is not a number must still give a usable font, the same one as size 1.
    EXPECT_EQ(controlFont(std::nan(""), QFont::Normal), controlFont(1, QFont::Normal));
}
