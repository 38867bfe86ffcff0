/*
 * Checks how tags wrap over rows, first in the plain calculation of layoutTagFlow and then in the
 * ReviewTagField widget that places its children by it. A fixed label measure replaces the font's,
 * so the chip rectangles can be written as exact numbers. The Field fixture hosts the widget in a
 * shown window and spies on tagsChanged. After an entry or a removal the tests compare the stored
 * tags, the chips and the reports, which must stay in step.
 */
#include "ControlsTestSupport.h"
#include "app/controls/ReviewTagField.h"

#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <limits>

using namespace brimlark;

namespace {

// Labels measure 60 and 80 for "first" and "second"; anything else by its length.
double fixedMeasure(const QString& text) {
    if (text == "first") return 60;
    if (text == "second") return 80;
    return text.size();
}

// Member order matters: the spy is built from the field and the field is a child of the window, so
// they are initialised in that order. On destruction the spy goes first and the window then
// deletes the field.
struct Field {
    QWidget window;
    ReviewTagField* field;
    QSignalSpy reports;

    explicit Field(const QStringList& tags)
        : field(new ReviewTagField(tags, &window)), reports(field, &ReviewTagField::tagsChanged) {
        field->setLabelMeasure(fixedMeasure);
        field->setGeometry(0, 0, 200, 26);
        // A constructor cannot use gtest's ASSERT macros, which return from the function, so a
        // failure here is recorded and the test goes on.
        EXPECT_TRUE(test::showActive(window));
    }

    QStringList chipTexts() const {
        QStringList texts;
        for (const TagChip* chip : field->chips()) texts << chip->text();
        return texts;
    }

    // Runs the whole path of an entry, from the add link to Return. The text is set in one go
    // instead of typed, so line breaks, tabs and very long entries reach the field as they are.
    void enter(const QString& text) {
        QTest::mouseClick(field->addButton(), Qt::LeftButton);
        EXPECT_TRUE(field->isEntering());
        field->editField()->setText(text);
        QTest::keyClick(field->editField(), Qt::Key_Return);
    }
};

} // namespace

// A chip is its label plus 34 px, so 60 and 80 give 94 and 114. With a 6 px gap both would need
// 214 of the 200 px, so the second wraps to y 32, one 26 px row plus 6. The trailing control then
// starts at 120: a width of 80 ends exactly at 200 and fits, 81 does not.
TEST(TagFlowLayout, WrapsChipsAndTheTrailingControlOverRows) {
    struct Case {
        double trailingWidth;
        QRectF trailing;
        double height;
    };
    // The add link fits after the second chip up to 80 px, else it starts a third row.
    const Case cases[] = {{80, {120, 32, 80, 26}, 58}, {81, {0, 64, 81, 26}, 90}, {90, {0, 64, 90, 26}, 90}};
    for (const auto& c : cases) {
        const auto flow = layoutTagFlow(200, {"first", "second"}, fixedMeasure, c.trailingWidth);
        ASSERT_TRUE(flow);
        EXPECT_EQ(flow->chips, (QList<QRectF>{{0, 0, 94, 26}, {0, 32, 114, 26}}));
        EXPECT_EQ(flow->trailing, c.trailing) << c.trailingWidth;
        EXPECT_DOUBLE_EQ(flow->height, c.height);
    }
}

TEST(TagFlowLayout, OddWidthsNeverBreakTheFlow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A field with no usable width has no flow at all, which callers must tell apart from an empty
    // one.
    for (double width : {0.0, -5.0, nan}) EXPECT_FALSE(layoutTagFlow(width, {"a"}, fixedMeasure, 40)) << width;

    // A label that cannot be measured counts as empty; a chip wider than the field sits alone.
    const auto flow = layoutTagFlow(
        200, {"a", "wide", "b"}, [&](const QString& t) { return t == "wide" ? 500.0 : t == "a" ? nan : -inf; }, inf);
    ASSERT_TRUE(flow);
    // The unmeasurable labels leave just the 34 px of padding, and the wide one gives 500 + 34.
    EXPECT_EQ(flow->chips, (QList<QRectF>{{0, 0, 34, 26}, {0, 32, 534, 26}, {0, 64, 34, 26}}));
    // An infinite trailing width counts as 0, so the control stays on the last row at 34 + 6 = 40.
    EXPECT_EQ(flow->trailing, QRectF(40, 64, 0, 26));
}

TEST(ReviewTagField, PlacesItsChildrenByTheFlowAndGrowsWithIt) {
    Field f({"first", "second"});
    EXPECT_EQ(f.field->chips()[0]->geometry(), QRect(0, 0, 94, 26));
    EXPECT_EQ(f.field->chips()[1]->geometry(), QRect(0, 32, 114, 26));
    const QRect link = f.field->addButton()->geometry();
    // The link's width is not fixed by the test measure, so either placement is accepted, with the
    // same 80 px limit as in the flow test.
    EXPECT_EQ(link.topLeft(), link.width() <= 80 ? QPoint(120, 32) : QPoint(0, 64));
    EXPECT_EQ(f.field->height(), link.bottom() + 1);

    // The open entry is 90 wide, too wide for the second row.
    QTest::mouseClick(f.field->addButton(), Qt::LeftButton);
    EXPECT_EQ(f.field->editField()->geometry(), QRect(0, 64, 90, 26));
    EXPECT_EQ(f.field->height(), 90);
    EXPECT_TRUE(f.field->editField()->hasFocus());
    EXPECT_EQ(f.field->editField()->textMargins(), QMargins(9, 0, 9, 0));
}

TEST(ReviewTagField, EntriesAreTrimmedLowerCasedAndAddedOnlyWhenNew) {
    struct Case {
        QStringList start;
        QString entry;
        QStringList result; // empty: nothing changes and nothing is reported
    };
    const QString longTag(10000, u'X');
    const Case cases[] = {
        {{}, "  Demo Video ", {"demo video"}},
        {{"Demo"}, "demo", {"Demo", "demo"}}, // starting tags are kept as given
        {{"demo"}, "DEMO", {}},
        {{"a"}, " \t ", {}},
        {{}, "<b>Bold</b>", {"<b>bold</b>"}},
        {{}, "Two\nLines\n", {"two\nlines"}},
        {{}, QString::fromUtf8("שלום World"), {QString::fromUtf8("שלום world")}},
        {{}, longTag, {longTag.toLower()}},
    };
    for (const auto& c : cases) {
        // A new field for each case starts the spy at zero and keeps earlier tags out of the
        // duplicate check.
        Field f(c.start);
        f.enter(c.entry);
        EXPECT_FALSE(f.field->isEntering());
        EXPECT_FALSE(f.field->addButton()->isHidden());
        EXPECT_TRUE(f.field->editField()->text().isEmpty());
        const QStringList expected = c.result.isEmpty() ? c.start : c.result;
        EXPECT_EQ(f.field->tags(), expected) << c.entry.left(20).toStdString();
        EXPECT_EQ(f.chipTexts(), expected);
        // Stops here on a wrong count, since reading the first report of an empty spy would be
        // invalid.
        ASSERT_EQ(f.reports.count(), c.result.isEmpty() ? 0 : 1);
        if (!c.result.isEmpty()) {
            EXPECT_EQ(f.reports.first().first().toStringList(), c.result);
        }
    }
}

// Plain text keeps QLabel from rendering tags that look like markup. The line break turns into a
// space in the label alone; the chip's text() keeps the tag unchanged.
TEST(ReviewTagField, ChipLabelsArePlainSingleLineText) {
    Field f({"<i>x</i>", "two\nlines"});
    for (const TagChip* chip : f.field->chips()) EXPECT_EQ(chip->label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(f.field->chips()[0]->label()->text(), "<i>x</i>");
    EXPECT_EQ(f.field->chips()[1]->label()->text(), "two lines");
    EXPECT_EQ(f.field->chips()[1]->text(), "two\nlines");
}

TEST(ReviewTagField, EscapeDiscardsTheEntryWithoutReporting) {
    Field f({"a"});
    QTest::mouseClick(f.field->addButton(), Qt::LeftButton);
    QTest::keyClicks(f.field->editField(), "new");
    QTest::keyClick(f.field->editField(), Qt::Key_Escape);
    EXPECT_FALSE(f.field->isEntering());
    EXPECT_TRUE(f.field->editField()->text().isEmpty());
    EXPECT_EQ(f.field->tags(), QStringList{"a"});
    EXPECT_EQ(f.reports.count(), 0);
    // The chip for "a" is 35 wide, which leaves 159 px after the gap for the add link, so one row
    // is enough.
    EXPECT_EQ(f.field->height(), 26);
}

// Removal goes by value, not by position: the cross on the first "a" also takes the third chip,
// and a single report carries the final list.
TEST(ReviewTagField, TheCrossRemovesEveryEqualTagInOneReport) {
    Field f({"a", "b", "a"});
    ASSERT_EQ(f.field->chips().size(), 3);
    EXPECT_EQ(f.field->chips()[0]->removeIcon()->accessibleName(), "Remove tag");
    // Only the cross acts: a click elsewhere on the chip does nothing.
    QTest::mouseClick(f.field->chips()[0], Qt::LeftButton, {}, QPoint(4, 13));
    EXPECT_EQ(f.reports.count(), 0);

    QTest::mouseClick(f.field->chips()[0]->removeIcon(), Qt::LeftButton);
    test::drainEvents();
    EXPECT_EQ(f.field->tags(), QStringList{"b"});
    EXPECT_EQ(f.chipTexts(), QStringList{"b"});
    ASSERT_EQ(f.reports.count(), 1);
    EXPECT_EQ(f.reports.first().first().toStringList(), QStringList{"b"});

    // The cross is a keyboard control too.
    f.field->chips()[0]->removeIcon()->setFocus();
    QTest::keyClick(f.field->chips()[0]->removeIcon(), Qt::Key_Space);
    EXPECT_TRUE(f.field->tags().isEmpty());
    // The spy's count is cumulative: one report for the click and one for the key.
    EXPECT_EQ(f.reports.count(), 2);
}
