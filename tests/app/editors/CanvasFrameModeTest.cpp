#include "app/editors/EditorCanvasModel.h"

#include "CanvasTestSupport.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// Distinct colours in every pixel, so a shifted or scaled copy shows.
QImage gradientPicture(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x + 3 * y) % 256));
    return image;
}

} // namespace

TEST(CanvasFrameMode, SwitchingKeepsTheGradientAndRandomizingAlwaysChangesIt) {
    EditorCanvasModel canvas(whiteImage(400, 300));
    canvas.gradientGenerator.seed(7);
    int contentChanges = 0;
    std::vector<std::optional<FrameGradient>> reported;
    canvas.onContentChanged = [&] { ++contentChanges; };
    canvas.onFrameGradientChanged = [&](const std::optional<FrameGradient>& g) { reported.push_back(g); };

    canvas.regenerateFrameGradient();  // frame off: nothing
    EXPECT_EQ(contentChanges, 0);
    EXPECT_FALSE(canvas.currentGradient());

    canvas.toggleFrameMode();
    ASSERT_TRUE(canvas.isFrameMode());
    const auto first = canvas.currentGradient();
    const auto firstIndex = canvas.currentGradientIndex();
    ASSERT_TRUE(first);
    EXPECT_EQ(canvas.canvasSize(), QSizeF(512, 412));
    EXPECT_EQ(canvas.imageRect(), QRectF(56, 56, 400, 300));

    canvas.toggleFrameMode();
    EXPECT_EQ(canvas.canvasSize(), QSizeF(400, 300));
    canvas.toggleFrameMode();
    EXPECT_EQ(canvas.currentGradient(), first);  // kept, not picked again

    for (int i = 0; i < 50; ++i) {
        const auto before = canvas.currentGradientIndex();
        canvas.regenerateFrameGradient();
        ASSERT_NE(canvas.currentGradientIndex(), before);
    }
    EXPECT_NE(canvas.currentGradientIndex(), std::nullopt);
    EXPECT_EQ(contentChanges, 3 + 50);
    ASSERT_EQ(reported.size(), 3u + 50u);
    EXPECT_EQ(reported[0], first);
    EXPECT_EQ(reported[1], std::nullopt);
    EXPECT_EQ(reported[2], first);
    (void)firstIndex;
}

TEST(CanvasFrameMode, TheFramedImageCopiesThePicturePixelForPixelOntoTheGradient) {
    const QImage picture = gradientPicture(1920, 1080);
    EditorCanvasModel canvas(picture);
    canvas.gradientGenerator.seed(3);
    canvas.toggleFrameMode();
    const QImage framed = canvas.flattenedImage();
    ASSERT_EQ(framed.size(), QSize(2158, 1318));

    // Away from the rounded corners, the card shows the screenshot's own pixels at the
    // whole-pixel margin.
    for (const QPoint p : {QPoint(100, 100), QPoint(960, 540), QPoint(1800, 1000), QPoint(30, 1050)})
        EXPECT_EQ(framed.pixel(p + QPoint(119, 119)), picture.pixel(p)) << p.x() << "," << p.y();

    // The corners hold the gradient's end colours, each nearer to one of them than to the other.
    const FrameGradient gradient = *canvas.currentGradient();
    const auto distance = [](QRgb a, QColor b) {
        return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
    };
    const auto [start, end] = gradient.endPoints(QRectF(framed.rect()));
    const QPoint nearStart(start.x() < 1079 ? 2 : 2155, start.y() < 659 ? 2 : 1315);
    const QPoint nearEnd(2157 - nearStart.x(), 1317 - nearStart.y());
    EXPECT_LT(distance(framed.pixel(nearStart), gradient.start), distance(framed.pixel(nearStart), gradient.end));
    EXPECT_LT(distance(framed.pixel(nearEnd), gradient.end), distance(framed.pixel(nearEnd), gradient.start));
    EXPECT_EQ(qAlpha(framed.pixel(nearStart)), 255);
}

TEST(CanvasFrameMode, PictureAndBlurMoveByTheMarginWhileAnnotationsKeepTheirPlace) {
    EditorCanvasModel canvas(whiteImage(400, 300));
    canvas.strokeColor = Qt::black;
    drag(canvas, EditorTool::draw, {{20, 20}, {200, 20}});
    drag(canvas, EditorTool::blur, {{300, 200}, {310, 200}});
    ASSERT_TRUE(canvas.blurLayer());
    const auto annotationsBefore = canvas.annotations().size();

    canvas.toggleFrameMode();
    EXPECT_EQ(canvas.annotations().size(), annotationsBefore);
    const QImage framed = canvas.flattenedImage();
    ASSERT_EQ(framed.size(), QSize(512, 412));
    // The stroke stays at canvas (100, 20), now over the margin; the picture below it at
    // (100, 20) + 56 is still white.
    EXPECT_LT(qRed(framed.pixel(100, 20)), 60);
    EXPECT_TRUE(isWhite(framed.pixel(156, 76)));
    // A blur stroke now lands only where the picture is: a dab in the margin does nothing.
    drag(canvas, EditorTool::blur, {{10, 10}, {20, 10}});
    EXPECT_EQ(canvas.blurUndoDepth(), 1u);
}
