/*
 * Sends real mouse and key events to a shown canvas widget and checks what reaches its model and
 * what appears on screen. Each test builds a ShownCanvas, which shows the view and counts the
 * content changes its model reports. Positions are in widget pixels, which equal canvas units
 * until a test sets a magnification.
 */
#include "app/editors/EditorCanvasView.h"

#include "CanvasTestSupport.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// The callback captures this, so the object has to stay where it was built; a copy would go on
// counting into the original.
struct ShownCanvas {
    EditorCanvasView view{whiteImage(200, 120)};
    int changes = 0;
    ShownCanvas() {
        view.model().onContentChanged = [this] { ++changes; };
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
};

} // namespace

TEST(EditorCanvasView, ForwardsAPointerDragToTheTool) {
    ShownCanvas canvas;
    canvas.view.setActiveTool(EditorTool::draw);
    EXPECT_EQ(canvas.view.cursor().shape(), Qt::CrossCursor);
    QTest::mousePress(&canvas.view, Qt::LeftButton, {}, {20, 60});
    QTest::mouseMove(&canvas.view, {100, 60});
    QTest::mouseMove(&canvas.view, {180, 60}, Qt::ShiftModifier);
    QTest::mouseRelease(&canvas.view, Qt::LeftButton, {}, {180, 60});

    ASSERT_EQ(canvas.view.model().annotations().size(), 1u);
    // The press, both moves and the release count as one change, since the move with Shift only
    // reshapes the stroke already begun.
    EXPECT_EQ(canvas.changes, 1);
    const QImage shown = canvas.view.grab().toImage();
    EXPECT_FALSE(isWhite(shown.pixel(100, 60)));
    EXPECT_TRUE(isWhite(shown.pixel(100, 30)));
}

TEST(EditorCanvasView, TypesCommitsAndCancelsTextsInItsField) {
    ShownCanvas canvas;
    canvas.view.setActiveTool(EditorTool::text);
    EXPECT_EQ(canvas.view.cursor().shape(), Qt::IBeamCursor);

    QTest::mouseClick(&canvas.view, Qt::LeftButton, {}, {30, 40});
    QLineEdit* field = canvas.view.textField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->geometry(), QRect(30, 40, 320, 44));
    EXPECT_EQ(field->placeholderText(), "Type, \u23CE to commit");
    QTest::keyClicks(field, "Hi");
    EXPECT_EQ(canvas.changes, 2);  // every keystroke is a change
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(canvas.view.textField());
    ASSERT_EQ(canvas.view.model().annotations().size(), 1u);
    EXPECT_EQ(std::get<TextAnnotation>(canvas.view.model().annotations()[0]).string, "Hi");

    // Clicking the text opens it again, filled; Escape drops it.
    QTest::mouseClick(&canvas.view, Qt::LeftButton, {}, {35, 55});
    // Fetched again because the commit closed the earlier field, so the old pointer must not be
    // used.
    field = canvas.view.textField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Hi");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(canvas.view.textField());
    EXPECT_TRUE(canvas.view.model().annotations().empty());
}

TEST(EditorCanvasView, AZoomScalesTheCanvasAndMapsThePointerBack) {
    struct Case {
        double magnification, applied;
    };
    // A magnification of 20 is cut to 8, the upper limit.
    for (const Case c : {Case{0.5, 0.5}, Case{2, 2}, Case{20, 8}}) {
        SCOPED_TRACE(c.magnification);
        ShownCanvas canvas;
        const QSize unzoomed = canvas.view.size();
        canvas.view.setMagnification(c.magnification);
        EXPECT_EQ(canvas.view.magnification(), c.applied);
        EXPECT_EQ(canvas.view.size(), unzoomed * c.applied);

        canvas.view.setActiveTool(EditorTool::draw);
        // Turns canvas units into widget pixels: at 0.5 the point (20, 60) is pressed at (10, 30),
        // and the view has to divide by 0.5 to get it back. Rounding to whole pixels is why the
        // bounds below have a tolerance of 1.
        const auto at = [&](QPointF p) { return (p * c.applied).toPoint(); };
        QTest::mousePress(&canvas.view, Qt::LeftButton, {}, at({20, 60}));
        QTest::mouseMove(&canvas.view, at({100, 60}));
        QTest::mouseRelease(&canvas.view, Qt::LeftButton, {}, at({100, 60}));
        ASSERT_EQ(canvas.view.model().annotations().size(), 1u);
        // Stored in canvas units, whatever the zoom.
        const QRectF bounds = std::get<StrokeAnnotation>(canvas.view.model().annotations()[0]).path.boundingRect();
        EXPECT_NEAR(bounds.left(), 20, 1);
        EXPECT_NEAR(bounds.right(), 100, 1);
        EXPECT_NEAR(bounds.top(), 60, 1);
    }
}
