// The click ring and typed annotation text on an X server without a compositing manager (as under
// scripts/test-env.sh), pictured from the screen over a white window: no dark edge and no dark box,
// only what they draw and the white around it.

#include "app/controls/WindowShape.h"
#include "app/recording-surfaces/CursorHighlightWindow.h"
#include "app/recording-surfaces/LiveAnnotationOverlay.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace brimlark;

namespace {

QImage screenArea(const QRect& area) {
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

bool isWhite(QRgb pixel) { return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255; }

// A white window over the whole screen, under the surfaces.
class Unblended : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
        if (compositorRunning()) GTEST_SKIP() << "a compositing manager blends translucent windows";
        white.setWindowFlags(Qt::FramelessWindowHint);
        QPalette palette = white.palette();
        palette.setColor(QPalette::Window, Qt::white);
        white.setPalette(palette);
        white.setAutoFillBackground(true);
        white.setGeometry(QGuiApplication::primaryScreen()->geometry());
        white.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&white));
    }

    QWidget white;
};

} // namespace

TEST_F(Unblended, TheRingShowsOnlyItsOwnOrange) {
    const QPoint pointer(300, 300);
    CursorHighlightWindow ring(CursorHighlightWindow::defaultAccentColor(), {.pointer = [&] { return pointer; }, .listen = false});
    const QRect box(pointer - QPoint(40, 40), QSize(80, 80));
    QImage seen;
    const auto orangeShows = [&] {
        seen = screenArea(box);
        for (int y = 0; y < seen.height(); ++y)
            for (int x = 0; x < seen.width(); ++x)
                if (qGreen(seen.pixel(x, y)) < 160) return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(orangeShows, 10000));
    EXPECT_EQ(ring.window()->mask(), CursorHighlightView::unblendedShape(CursorHighlightWindow::defaultAccentColor(), 1));
    int darkened = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            if (qRed(seen.pixel(x, y)) < 250) ++darkened;  // the orange and white both are full red
    EXPECT_EQ(darkened, 0);
}

TEST_F(Unblended, TypedTextShowsWithoutABoxBeforeAndAfterItIsCommitted) {
    LiveAnnotationOverlayWindow::present({});
    LiveAnnotationContentView* view = LiveAnnotationOverlayWindow::shared()->contentView();
    view->setTextMode(true);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(400, 500));
    QLineEdit* field = view->activeTextField();
    ASSERT_TRUE(field);
    const QRect fieldBox(view->mapToGlobal(field->geometry().topLeft()), field->size());
    QTest::keyClicks(field, "Hi");

    // Right of the text (its advance, the caret and the rim) the field's box must show the white below.
    const QFontMetrics metrics(field->font());
    const int textEnd = fieldBox.x() + 4 + metrics.horizontalAdvance("Hi") + 12;
    const QRect rightOfText(textEnd, fieldBox.y(), fieldBox.right() - textEnd, fieldBox.height());
    const auto textShowsAlone = [&] {
        const QImage area = screenArea(fieldBox);
        bool red = false;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) {
                const QRgb pixel = area.pixel(x, y);
                red = red || (qRed(pixel) > 200 && qGreen(pixel) < 120);
                if (rightOfText.contains(fieldBox.topLeft() + QPoint(x, y)) && !isWhite(pixel)) return false;
            }
        return red;
    };
    EXPECT_TRUE(QTest::qWaitFor(textShowsAlone, 10000)) << "while typing";
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(view->labels().size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor(textShowsAlone, 10000)) << "committed";
    LiveAnnotationOverlayWindow::dismiss();
}
