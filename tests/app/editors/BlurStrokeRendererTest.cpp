#include "app/editors/BlurStrokeRenderer.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace blur = brimlark::BlurStrokeRenderer;

TEST(BlurStrokeRenderer, RadiiGrowWithWideScreenshots) {
    struct Case {
        double width, brush, blur;
    };
    for (const Case& c : {Case{3000, 34, 18}, Case{1000, 17, 6}, Case{200, 17, 2}}) {
        EXPECT_DOUBLE_EQ(blur::brushRadius(c.width), c.brush) << c.width;
        EXPECT_DOUBLE_EQ(blur::blurRadius(c.width), c.blur) << c.width;
    }
}

TEST(BlurStrokeRenderer, SmoothsEdgesWithoutFadingTheBorder) {
    // Black left half, white right half.
    QImage image(60, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).fillRect(0, 0, 30, 20, Qt::black);

    const auto blurred = blur::makeBlurredSource(image, image.size());
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->size(), image.size());
    // The sharp edge becomes a ramp: grey on both sides of it, increasing to the right.
    const int left = qRed(blurred->pixel(28, 10)), right = qRed(blurred->pixel(31, 10));
    EXPECT_GT(left, 0);
    EXPECT_LT(right, 255);
    EXPECT_LT(left, right);
    // Edges are clamped: the corners stay opaque and keep their colour.
    for (QPoint corner : {QPoint(0, 0), QPoint(59, 19)}) EXPECT_EQ(qAlpha(blurred->pixel(corner)), 255);
    EXPECT_EQ(qRed(blurred->pixel(0, 0)), 0);
    EXPECT_EQ(qRed(blurred->pixel(59, 19)), 255);

    EXPECT_FALSE(blur::makeBlurredSource(QImage(), QSize(10, 10)));
}
