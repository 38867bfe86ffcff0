// The aspect sheet of an aspect-sheet recording overlay: the badge's labels, the bar's placement
// under the selection, the Record pill's shades, and the sheet driving the overlay (record, back,
// another preset) on Qt's offscreen platform.
#include "app/capture-setup/AspectSheet.h"
#include "app/capture-setup/SelectionOverlayView.h"
#include "app/controls/GlassButton.h"

#include <QEnterEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// Checks the aspect sheet from its parts up to the whole: badge text and placement computed from
// plain input, the Record pill through synthetic events, then a live overlay whose sheet is driven
// by its callback and buttons. There the model holds the pending rectangle, the sheet's actions
// change or confirm it, and the test reads it back. Those steps build on one another: the drag has
// to settle before the sheet is used, and the square made by the preset change is what Record and
// the final drag work on.
TEST(AspectSheet, BadgeNamesEveryPreset) {
    struct Row {
        AspectRatioPreset preset;
        const char* text;
        const char* symbol;
    };
    const std::vector<Row> rows{
        {AspectRatioPreset::any, "Any Size \u00B7 Free", "rectangle.dashed"},
        {AspectRatioPreset::r16x9, "Landscape \u00B7 16:9", "rectangle"},
        {AspectRatioPreset::r9x16, "Portrait \u00B7 9:16", "rectangle.portrait"},
        {AspectRatioPreset::r1x1, "Square \u00B7 1:1", "square"},
        {AspectRatioPreset::r4x5, "Feed Portrait \u00B7 4:5", "rectangle.portrait"},
        {AspectRatioPreset::r16x10, "Laptop \u00B7 16:10", "laptopcomputer"},
        {AspectRatioPreset::r3x2, "Surface \u00B7 3:2", "rectangle.ratio.4.to.3"},
        {AspectRatioPreset::r4x3, "Classic \u00B7 4:3", "rectangle.ratio.4.to.3"},
        {AspectRatioPreset::r21x9, "Ultrawide \u00B7 21:9", "rectangle.expand.vertical"},
    };
    // Ties the table to the app's own list: a preset added to allAspectRatioPresets() without a
    // row here stops the test instead of going unchecked.
    ASSERT_EQ(rows.size(), allAspectRatioPresets().size());
    for (const Row& row : rows) {
        EXPECT_EQ(presetBadgeContent(row.preset).text(), QString::fromUtf8(row.text));
        EXPECT_EQ(presetBadgeContent(row.preset).symbol, row.symbol);
        PresetBadgeView badge;
        badge.configure(row.preset);
        EXPECT_EQ(badge.text(), QString::fromUtf8(row.text));
    }
}

// Selections have y running up; placements are {top, leading} with top running down. The first row
// gives 900 - 300 + 14 = 614, a gap of 14 below the selection. The fourth row's leading 340 is the
// centre 600 less 260, half of a bar 520 wide, and the second row agrees: 1440 - 20 - 520 = 900.
TEST(AspectSheet, PlacedUnderTheSelectionInsideTheScreen) {
    const Size screen{1440, 900};
    struct Row {
        Rect selection;
        AspectSheetPlacement expected;
    };
    for (const Row& row : std::vector<Row>{
             {{0, 300, 200, 100}, {900 - 300 + 14, 20}},      // centred at x = 100: held 20 inside
             {{1300, 300, 200, 100}, {614, 900}},             // centred at x = 1400: 20 inside the right edge
             {{400, 20, 400, 300}, {900 - 80, 340}},          // bottom 20 above the screen's: the bar overlaps
             {{400, 700, 400, 100}, {214, 340}},
         }) {
        EXPECT_EQ(aspectSheetPlacement(row.selection, screen), row.expected);
    }
}

TEST(AspectSheet, RecordPillShades) {
    RecordPillButton pill;
    pill.resize(110, RecordPillButton::pillHeight);
    EXPECT_EQ(pill.title(), "Record");
    const auto alpha = [&] { return pill.background().alphaF(); };
    // A QColor keeps alpha as a 16-bit integer, so 0.86 need not read back exactly.
    EXPECT_NEAR(alpha(), 0.86, 1e-3);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&pill, &enter);
    EXPECT_NEAR(alpha(), 0.92, 1e-3);
    QTest::mousePress(&pill, Qt::LeftButton);
    EXPECT_NEAR(alpha(), 1.0, 1e-3);
    QEvent leave(QEvent::Leave);
    // The button is still down when the pointer leaves. Leaving has to clear both press and hover,
    // or the alpha would stay above 0.86.
    QApplication::sendEvent(&pill, &leave);
    EXPECT_FALSE(pill.pressed());
    EXPECT_NEAR(alpha(), 0.86, 1e-3);
}

TEST(AspectSheet, TheSheetDrivesTheOverlay) {
    SelectionOverlayView view(SelectionMode::recording, false, RecordingOverlayStyle::aspectSheet,
                              AspectRatioPreset::r16x9, std::nullopt);
    view.resize(1280, 800);
    std::vector<Rect> confirmed;
    int backs = 0;
    view.model().onConfirm = [&](const Rect& r) { confirmed.push_back(r); };
    view.model().onBack = [&] { ++backs; };
    view.show();

    // A settling drag shows the sheet for the preset in force.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&view, QPoint(500, 400));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(500, 400));
    AspectRatioSheetView* sheet = view.aspectSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->badge()->text(), QString::fromUtf8("Landscape \u00B7 16:9"));
    const Rect settled = *view.model().pendingRect();
    const auto place = aspectSheetPlacement(settled, {1280, 800});
    // QPoint holds whole pixels, so the fractions of the placement are cut off before comparing.
    EXPECT_EQ(sheet->pos(), QPoint(int(place.leading), int(place.top)));
    EXPECT_EQ(sheet->backButton()->toolTip(), "Back to recording options");
    EXPECT_TRUE(confirmed.empty()) << "the sheet confirms, not the release";

    // Calls the sheet's callback directly, standing in for a choice of preset; the pending
    // rectangle is refitted around the same centre without a new drag.
    sheet->onPresetChanged(AspectRatioPreset::r1x1);
    const Rect square = *view.model().pendingRect();
    EXPECT_DOUBLE_EQ(square.width, square.height);
    EXPECT_EQ(square.center(), settled.center());

    sheet->recordPill()->click();
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed.front(), square);
    sheet->backButton()->click();
    EXPECT_EQ(backs, 1);

    // Moving the selection carries the sheet along.
    QTest::mousePress(&view, Qt::LeftButton, {}, view.toQt(square).center().toPoint());
    // The press landed at the selection's centre, so this drag moves it instead of starting a new
    // one. The expected place is worked out from the model after the move, so a sheet left at its
    // old spot fails.
    QTest::mouseMove(&view, view.toQt(square).center().toPoint() + QPoint(60, 0));
    const auto moved = aspectSheetPlacement(*view.model().pendingRect(), {1280, 800});
    EXPECT_EQ(view.aspectSheet()->pos(), QPoint(int(moved.leading), int(moved.top)));
}

} // namespace
