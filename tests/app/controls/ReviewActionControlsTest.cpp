/*
 * Covers action rows, chips, circle buttons and editable transcript rows. Tables first pin the
 * look values that turn style and state into colours, scale and opacity; live widgets are then
 * driven with synthetic hover, mouse and key events. On those widgets look() is the state aimed
 * for, while the drawn values are what shows now and may lag behind during an animation, so tests
 * that read them at once force reduced motion. Tests of keys and text editing make their window
 * active first, because focus depends on it.
 */
#include "ControlsTestSupport.h"
#include "app/controls/ReduceMotion.h"
#include "app/controls/ReviewActionRow.h"
#include "app/controls/ReviewChipButton.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/ReviewTranscriptRow.h"
#include "app/controls/Theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// Delivers the enter event directly, so the position of the real pointer does not matter.
void hover(QWidget& widget) {
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(&widget, &enter);
}

void leave(QWidget& widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
}

QColor accentAt(double alpha) { return withAlpha(ReviewTheme::accent(), alpha); }
QColor destructiveAt(double alpha) { return withAlpha(ReviewTheme::destructive(), alpha); }

} // namespace

TEST(ReviewActionRowLook, FillsAndTintsByStyleAndHover) {
    using S = ReviewActionRowStyle;
    const QColor white(Qt::white);
    struct Case {
        S style;
        bool hovering;
        QColor row, tile, icon, title, chevron;
    };
    // Within a style, hover changes the row fill and nothing else; neutral, for example, goes from
    // 0.05 to 0.09 white. A hovered destructive row reaches 0.16, the same as its tile.
    const Case cases[] = {
        {S::primary, false, accentAt(0.9), whiteAlpha(0.18), white, white, whiteAlpha(0.7)},
        {S::primary, true, accentAt(1.0), whiteAlpha(0.18), white, white, whiteAlpha(0.7)},
        {S::neutral, false, whiteAlpha(0.05), accentAt(0.14), ReviewTheme::accent(), white, whiteAlpha(0.35)},
        {S::neutral, true, whiteAlpha(0.09), accentAt(0.14), ReviewTheme::accent(), white, whiteAlpha(0.35)},
        {S::destructive, false, destructiveAt(0.07), destructiveAt(0.16), ReviewTheme::destructive(),
         ReviewTheme::destructive(), whiteAlpha(0.35)},
        {S::destructive, true, destructiveAt(0.16), destructiveAt(0.16), ReviewTheme::destructive(),
         ReviewTheme::destructive(), whiteAlpha(0.35)},
    };
    for (const auto& c : cases) {
        const ReviewActionRowLook look{c.style, c.hovering};
        const auto label = ::testing::Message() << int(c.style) << c.hovering;
        EXPECT_EQ(look.rowFill(), c.row) << label;
        EXPECT_EQ(look.tileFill(), c.tile) << label;
        EXPECT_EQ(look.iconTint(), c.icon) << label;
        EXPECT_EQ(look.titleColor(), c.title) << label;
        EXPECT_EQ(look.chevronTint(), c.chevron) << label;
    }
}

TEST(ReviewCircleGlassButtonLook, PressedWinsOverHover) {
    struct Case {
        bool hovering, pressed;
        double alpha;
    };
    // Pressed gives 0.26 with or without hover, so the press flag has to be tested first.
    const Case cases[] = {{false, false, 0.1}, {true, false, 0.18}, {true, true, 0.26}, {false, true, 0.26}};
    for (const auto& c : cases)
        EXPECT_EQ((ReviewCircleGlassButtonLook{c.hovering, c.pressed}.fill()), whiteAlpha(c.alpha))
            << c.hovering << c.pressed;
}

TEST(ReviewChipLook, FillByStyleAndStateAndTheDisabledFade) {
    using S = ReviewChipStyle;
    struct Case {
        S style;
        bool hovering, pressed;
        QColor fill;
    };
    // Primary chips get fainter when pressed, from 0.95 on hover to 0.78, which is below their
    // resting 0.88. The other two styles get stronger with each step, such as 0.10, 0.16 and 0.22
    // for neutral.
    const Case cases[] = {
        {S::primary, false, false, accentAt(0.88)},       {S::primary, true, false, accentAt(0.95)},
        {S::primary, true, true, accentAt(0.78)},         {S::neutral, false, false, whiteAlpha(0.10)},
        {S::neutral, true, false, whiteAlpha(0.16)},      {S::neutral, false, true, whiteAlpha(0.22)},
        {S::destructive, false, false, destructiveAt(0.18)}, {S::destructive, true, false, destructiveAt(0.26)},
        {S::destructive, true, true, destructiveAt(0.34)},
    };
    for (const auto& c : cases) {
        // Disabling is an opacity of 0.45 over the whole chip; fill and scale must come out the
        // same as when enabled.
        for (bool enabled : {true, false}) {
            const ReviewChipLook look{c.style, c.hovering, c.pressed, enabled};
            EXPECT_EQ(look.fill(), c.fill) << int(c.style) << c.hovering << c.pressed;
            EXPECT_DOUBLE_EQ(look.scale(), c.pressed ? 0.96 : 1.0);
            EXPECT_DOUBLE_EQ(look.opacity(), enabled ? 1.0 : 0.45);
        }
    }
}

TEST(ReviewActionControls, WithReducedMotionEveryChangeIsImmediate) {
    // The override has to be in place before the controls are built, because the circle button's
    // first fill is read with no event in between.
    ReduceMotionProvider::Override reduced(true);
    ReviewChipButton chip("play.fill", "Play", ReviewChipStyle::primary);
    ReviewCircleGlassButton close("xmark");
    EXPECT_EQ(close.drawnFill(), whiteAlpha(0.1)) << "the first fill too";
    hover(close);
    EXPECT_EQ(close.drawnFill(), whiteAlpha(0.18));

    chip.show();
    hover(chip);
    EXPECT_EQ(chip.drawnFill(), accentAt(0.95));
    QTest::mousePress(&chip, Qt::LeftButton, {}, QPoint(10, 10));
    // The chip is still hovered, so 0.78 shows the pressed fill winning over the hovered 0.95.
    EXPECT_EQ(chip.drawnFill(), accentAt(0.78));
    EXPECT_DOUBLE_EQ(chip.drawnScale(), 0.96);
    QTest::mouseRelease(&chip, Qt::LeftButton, {}, QPoint(10, 10));
    chip.setEnabledLook(false);
    EXPECT_DOUBLE_EQ(chip.drawnOpacity(), 0.45);
    // The release has already brought the scale back, and the disabled look must not change it.
    EXPECT_DOUBLE_EQ(chip.drawnScale(), 1.0);
}

TEST(ReviewActionControls, TheChipEasesToItsPressedLookWhenMotionIsNotReduced) {
    ReduceMotionProvider::Override motion(false);
    ReviewChipButton chip("play.fill", "Play", ReviewChipStyle::neutral);
    chip.show();
    QTest::mousePress(&chip, Qt::LeftButton, {}, QPoint(10, 10));
    // The comparisons are exact, so the animation must finish on its target values and not merely
    // close to them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return chip.drawnScale() == 0.96 && chip.drawnFill() == whiteAlpha(0.22); }))
        << chip.drawnScale() << " " << chip.drawnFill().alphaF();
}

TEST(ReviewActionControls, PressInsideAndReleaseOutsideDoesNotClick) {
    ReduceMotionProvider::Override reduced(true);
    QWidget window;
    auto* row = new ReviewActionRow("trash", "Delete", "Removes the recording", ReviewActionRowStyle::destructive,
                                    &window);
    auto* chip = new ReviewChipButton("scissors", "Trim", ReviewChipStyle::neutral, &window);
    row->setGeometry(0, 0, 300, 48);
    chip->setGeometry(0, 60, 100, 34);
    window.show();
    int rowClicks = 0, chipClicks = 0;
    row->onClick = [&] { ++rowClicks; };
    chip->onClick = [&] { ++chipClicks; };

    for (QWidget* control : {static_cast<QWidget*>(row), static_cast<QWidget*>(chip)}) {
        hover(*control);
        QTest::mousePress(control, Qt::LeftButton, {}, QPoint(20, 10));
        // The point (500, 500) is outside both the 300 by 48 row and the 100 by 34 chip, so the
        // press must end without a click.
        QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(500, 500));
    }
    EXPECT_EQ(rowClicks, 0);
    EXPECT_EQ(chipClicks, 0);
    // The chip was hovered before the press and got no leave event, so only the pressed flag is
    // cleared.
    EXPECT_EQ(chip->look(), (ReviewChipLook{.style = ReviewChipStyle::neutral, .hovering = true}));
    EXPECT_DOUBLE_EQ(chip->drawnScale(), 1.0);

    // Ordinary clicks follow to show that the handlers are connected; without them the zero counts
    // above would prove little.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(rowClicks, 1);
    EXPECT_EQ(chipClicks, 1);
}

// Unlike the row and the chip, this button counts a press as a click even if the pointer is
// released elsewhere, here at (300, 300) on a 24 pixel button.
TEST(ReviewActionControls, TheCircleButtonClicksAfterAPressWhereverTheReleaseHappens) {
    ReduceMotionProvider::Override reduced(true);
    ReviewCircleGlassButton close("xmark");
    close.resize(24, 24);
    close.show();
    int clicks = 0;
    close.onClick = [&] { ++clicks; };
    hover(close);
    QTest::mousePress(&close, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(close.drawnFill(), whiteAlpha(0.26));
    QTest::mouseRelease(&close, Qt::LeftButton, {}, QPoint(300, 300));
    leave(close);
    EXPECT_EQ(close.drawnFill(), whiteAlpha(0.1)) << "leaving returns to the rest fill";
    // The click may arrive later through the event loop, so the count is polled rather than read
    // once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }));
    EXPECT_FALSE(close.look().pressed);
}

TEST(ReviewActionControls, SpaceClicksOnceTabMovesOnAndDisabledChipsAreSkipped) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* row = new ReviewActionRow("link", "Copy link", "", ReviewActionRowStyle::primary);
    auto* close = new ReviewCircleGlassButton("xmark");
    auto* chip = new ReviewChipButton("play.fill", "Play", ReviewChipStyle::primary);
    // Tab follows the order in which the widgets join the window: row, circle button, chip.
    for (QWidget* w : {static_cast<QWidget*>(row), static_cast<QWidget*>(close), static_cast<QWidget*>(chip)})
        layout->addWidget(w);
    int rowClicks = 0, closeClicks = 0, chipClicks = 0;
    row->onClick = [&] { ++rowClicks; };
    close->onClick = [&] { ++closeClicks; };
    chip->onClick = [&] { ++chipClicks; };
    ASSERT_TRUE(test::showActive(window));

    row->setFocus();
    QTest::keyClick(row, Qt::Key_Space);
    // Tab has to pass through the row to the window's focus handling; if the row consumed it, the
    // circle button would not gain focus.
    QTest::keyClick(row, Qt::Key_Tab);
    EXPECT_TRUE(close->hasFocus());
    QTest::keyClick(close, Qt::Key_Return);
    EXPECT_EQ(closeClicks, 1) << "keys click at once, without the delayed press";
    QTest::keyClick(close, Qt::Key_Tab);
    EXPECT_TRUE(chip->hasFocus());
    QTest::keyClick(chip, Qt::Key_Space);
    // Checked after the key has gone down and up, so a row that clicked on both would show two.
    EXPECT_EQ(rowClicks, 1);
    EXPECT_EQ(chipClicks, 1);

    // The disabled look also blocks input: the accessibility press reports false and a mouse click
    // leaves the count at 1. Enabling it again restores both the opacity and the press.
    chip->setEnabledLook(false);
    EXPECT_FALSE(chip->accessibilityPerformPress());
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(chipClicks, 1);
    chip->setEnabledLook(true);
    EXPECT_DOUBLE_EQ(chip->look().opacity(), 1.0);
    EXPECT_TRUE(chip->accessibilityPerformPress());
    EXPECT_EQ(chipClicks, 2);
}

TEST(ReviewActionControls, NamesAndContentFollowTheSymbolAndTitle) {
    EXPECT_EQ(ReviewCircleGlassButton("xmark").accessibleName(), "Close");
    // A symbol without a spoken name of its own falls back to the raw symbol name, whereas "xmark"
    // is announced as "Close".
    EXPECT_EQ(ReviewCircleGlassButton("chevron.left").accessibleName(), "chevron.left");
    ReviewCircleGlassButton unknown("no.such.symbol");
    unknown.resize(24, 24);
    EXPECT_FALSE(unknown.grab().isNull()) << "an unknown symbol draws no icon and never fails";

    ReviewActionRow row("link", "Copy link", "Copies the share link", ReviewActionRowStyle::neutral);
    // Replaces the symbol and title, and the accessible name with them; the description given at
    // construction stays.
    row.setContent("trash", "Delete");
    EXPECT_EQ(row.accessibleName(), "Delete");
    EXPECT_EQ(row.accessibleDescription(), "Copies the share link");
    EXPECT_EQ(row.height(), ReviewActionRow::rowHeight);

    ReviewChipButton chip("play.fill", "Play", ReviewChipStyle::primary);
    // The width is compared with an earlier one rather than a fixed number, because text width
    // depends on the font.
    const int playWidth = chip.sizeHint().width();
    chip.updateContent("pause.fill", "Pause playback");
    EXPECT_EQ(chip.accessibleName(), "Pause playback");
    EXPECT_GT(chip.sizeHint().width(), playWidth) << "the width follows the title";
    EXPECT_EQ(chip.sizeHint().height(), ReviewChipButton::chipHeight);
}

TEST(ReviewTranscriptRow, EditingCommitsOnlyRealChanges) {
    struct Case {
        const char* typed; // replaces the whole text; null keeps it
        Qt::Key key;
        int edits, deletes;
        QString finalText;
    };
    // Text is trimmed before it is judged. "   " becomes empty and counts as a delete, not an
    // edit; "  Changed words " is reported once as "Changed words". Unchanged text reports
    // nothing, and Escape brings the old sentence back without calling a handler.
    const Case cases[] = {
        {nullptr, Qt::Key_Return, 0, 0, "Hello there."},
        {"   ", Qt::Key_Return, 0, 1, ""},
        {"Changed words ", Qt::Key_Escape, 0, 0, "Hello there."},
        {"  Changed words ", Qt::Key_Return, 1, 0, "Changed words"},
    };
    for (const auto& c : cases) {
        QWidget window;
        QStringList edits;
        int deletes = 0, clicks = 0;
        auto* row = new ReviewTranscriptRow(
            "0:04", "Hello there.", [&](const QString& t) { edits << t; }, [&] { ++deletes; }, [&] { ++clicks; },
            &window);
        // The window has no layout, so the row is given its size by hand, with the height its text
        // needs at 320 pixels.
        row->setGeometry(0, 0, 320, row->heightForWidth(320));
        ASSERT_TRUE(test::showActive(window));
        hover(*row);
        EXPECT_TRUE(row->deleteButton()->isVisible());
        // Giving the body focus is what starts editing; the Return or Escape key sent below ends
        // it.
        row->body()->setFocus(Qt::MouseFocusReason);
        EXPECT_TRUE(row->look().editing);
        EXPECT_FALSE(row->deleteButton()->isVisible()) << "hidden while editing, even when hovered";
        if (c.typed) {
            // Selecting everything makes the first typed character replace the old sentence
            // instead of adding to it.
            row->body()->selectAll();
            QTest::keyClicks(row->body(), c.typed);
        }
        QTest::keyClick(row->body(), c.key);
        EXPECT_FALSE(row->look().editing) << c.key;
        EXPECT_EQ(edits.size(), c.edits) << c.typed;
        EXPECT_EQ(deletes, c.deletes) << c.typed;
        // The list is empty in the cases that report no edit, and first() must not be called on an
        // empty list.
        if (c.edits) {
            EXPECT_EQ(edits.first(), c.finalText);
        }
        EXPECT_EQ(row->text(), c.finalText);
        // Focusing, typing and committing inside the body must not reach the row as clicks.
        EXPECT_EQ(clicks, 0);
    }
}

TEST(ReviewTranscriptRow, RowClicksDeleteAndReadOnlyRows) {
    QWidget window;
    int clicks = 0, deletes = 0;
    auto* editable =
        new ReviewTranscriptRow("0:01", "One", [](const QString&) {}, [&] { ++deletes; }, [&] { ++clicks; }, &window);
    // Null edit and delete handlers are what make this row read-only. The markup in its text must
    // survive unchanged rather than be read as rich text.
    auto* readOnly = new ReviewTranscriptRow("0:02", "<b>Two</b>", nullptr, nullptr, [&] { ++clicks; }, &window);
    editable->setGeometry(0, 0, 320, editable->heightForWidth(320));
    readOnly->setGeometry(0, 100, 320, readOnly->heightForWidth(320));
    ASSERT_TRUE(test::showActive(window));

    QTest::mouseClick(editable, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(clicks, 1) << "timestamp";
    hover(*editable);
    // Qt passes a mouse event that a child ignores on to its parent, so the button has to accept
    // the click or the row would count it too.
    QTest::mouseClick(editable->deleteButton(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(clicks, 1) << "the delete button is not a row click";
    // Through the window, so the click lands on whatever widget is under it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, readOnly->geometry().topLeft() + QPoint(100, 10));
    EXPECT_EQ(clicks, 2) << "a read-only sentence is part of the row";
    EXPECT_EQ(readOnly->text(), "<b>Two</b>") << "shown as plain text";
    hover(*readOnly);
    EXPECT_FALSE(readOnly->deleteButton()->isVisible()) << "no delete handler, no button";
}
