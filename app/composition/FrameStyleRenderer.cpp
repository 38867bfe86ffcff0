/*
 * Computes the geometry of a framed picture and paints it. The formulas start from the canvas's
 * shorter side: the layout gives a margin, the margin gives the space the card is fitted into, and
 * the same margin sizes the shadow. A full render paints from back to front: background, shadow,
 * white plate, content, then a thin light edge. Geometry stays in bottom-left points until
 * imageRect turns the card into painter coordinates. Inputs that cannot be drawn lead to a
 * fallback colour, a fallback gradient or the unframed content rather than to an error.
 */
#include "FrameStyleRenderer.h"

#include "GaussianBlur.h"
#include "app/controls/HexColor.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace brimlark::FrameStyleRenderer {

namespace {

// The grey drawn for a preset colour that does not read: the desktop's usual
// mid grey.
const QColor kSystemGrey(142, 142, 147);

// The picture drawn where an image background cannot be read, and where the
// desktop names no picture.
constexpr std::string_view kImageFallbackTop = "#7C5CFF", kImageFallbackBottom = "#2A6FF3";
constexpr std::string_view kDesktopFallbackTop = "#1F2228", kDesktopFallbackBottom = "#0B0D12";

// Image sides beyond this are not drawn (a QImage needs its bytes in one block).
constexpr double kMaxImageSide = 32768;

void drawGradient(QPainter& painter, const QRectF& rect, std::string_view topHex, std::string_view bottomHex) {
    const QColor top = colorFromHex(topHex).value_or(kSystemGrey);
    const QColor bottom = colorFromHex(bottomHex).value_or(kSystemGrey);
    // Both ends share one x, so the colour changes with height alone.
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(rect, gradient);
}

// Covers the rectangle keeping the image's shape; the overflow is cut off
// evenly on both sides.
void drawImageAspectFill(QPainter& painter, const QImage& image, const QRectF& rect) {
    painter.save();
    // Source mode copies the image's alpha as well, so a translucent picture replaces what was
    // there instead of blending with it. The save and restore around it keep the mode and the clip
    // from reaching the caller's later drawing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (image.width() <= 0 || image.height() <= 0) {
        painter.drawImage(rect, image);
    } else {
        // The larger ratio makes the image cover both sides. A 400 x 300 image in a 1600 x 900
        // rectangle has ratios 4 and 3, is drawn at 1600 x 1200, and loses 150 at the top and at
        // the bottom to the clip.
        const double s = std::max(rect.width() / image.width(), rect.height() / image.height());
        QRectF target(0, 0, image.width() * s, image.height() * s);
        target.moveCenter(rect.center());
        painter.setClipRect(rect);
        painter.drawImage(target, image);
    }
    painter.restore();
}

void drawBackground(QPainter& painter, const FrameBackground& background, const QRectF& rect,
                    const DesktopPicture& desktop) {
    switch (background.kind()) {
    case FrameBackground::Kind::gradient: drawGradientPreset(painter, rect, background.value()); break;
    case FrameBackground::Kind::solid:
        painter.fillRect(rect, colorFromHex(background.value()).value_or(Qt::black));
        break;
    case FrameBackground::Kind::image:
        if (const auto image = loadImageFile(background.value())) drawImageAspectFill(painter, *image, rect);
        else drawGradient(painter, rect, kImageFallbackTop, kImageFallbackBottom);
        break;
    case FrameBackground::Kind::desktop:
        if (const auto image = desktopWallpaperImage(desktop)) drawImageAspectFill(painter, *image, rect);
        else drawGradient(painter, rect, kDesktopFallbackTop, kDesktopFallbackBottom);
        break;
    case FrameBackground::Kind::none:
        break;
    }
}

// A NaN side fails the comparison and counts as too small.
bool largerThanOne(Size size) { return size.width > 1 && size.height > 1; }

QImage newCanvas(Size size) {
    QImage image(pixelExtent(size.width), pixelExtent(size.height), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    return image;
}

// The soft shadow a drawing context casts under a shape: the shape's coverage
// times the shadow's opacity, blurred over a clear surround. A shadow "blur"
// of b spreads like a Gaussian of sigma b / 2.
void drawCastShadow(QPainter& painter, const QPainterPath& shape, double blur, QPointF offset, double opacity) {
    // The mask covers just the shape's bounding box, grown to whole pixels; the painter is shifted
    // by the box's corner so that the shape lands inside it.
    const QRect box = shape.boundingRect().toAlignedRect();
    QImage mask(box.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // This painter ends with its block, so the drawing on the mask is finished before the mask
        // is read.
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.translate(-box.topLeft());
        maskPainter.fillPath(shape, Qt::black);
    }
    const double sigma = blur / 2;
    // Three sigmas hold nearly all of a Gaussian, so the shadow fades out before the image ends. A
    // blur of 23.8 gives sigma 11.9 and a margin of 36 pixels.
    const int margin = static_cast<int>(std::ceil(3 * sigma));
    const QImage shadow =
        tintedImage(gaussianBlur(coverageOf(mask, static_cast<float>(opacity)), sigma, margin),
                    Qt::black);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The blurred image starts one margin outside the box, hence the step back. The offset may be
    // fractional, 12.6 for a pad of 70, which is why smooth sampling is switched on.
    painter.drawImage(QPointF(box.left() - margin, box.top() - margin) + offset, shadow);
    painter.restore();
}

} // namespace

void drawGradientPreset(QPainter& painter, const QRectF& rect, std::string_view id) {
    const auto& preset = FrameStyle::gradientPreset(id);
    drawGradient(painter, rect, preset.topHex, preset.bottomHex);
}

// Infinity and NaN give 1, not the cap. The cap is applied before rounding, so the result fits an
// int.
int pixelExtent(double points) {
    if (!std::isfinite(points) || points < 1) return 1;
    return static_cast<int>(std::lround(std::min(points, kMaxImageSide)));
}

// The rectangle's top edge becomes its y: one spanning 100 to 300 in an image 1000 high starts at
// 700 and stays 200 high.
QRectF imageRect(const Rect& rect, double imageHeight) {
    return QRectF(rect.minX(), imageHeight - rect.maxY(), rect.maxX() - rect.minX(), rect.maxY() - rect.minY());
}

double marginFraction(const FrameStyle& style) {
    switch (style.layout) {
    case FrameLayout::centered: return 0.07;
    case FrameLayout::large: return 0.035;
    case FrameLayout::padded: return 0.12;
    // Only this layout reads the style's padding. A padding of 0.25 is cut to 0.18, which leaves
    // at least 64 % of the shorter side for the card; zero, negative and NaN mean no margin.
    case FrameLayout::custom: return style.padding > 0 ? std::min(style.padding, 0.18) : 0;
    }
    return 0.07;
}

CardMetrics cardMetrics(const FrameStyle& style, Size canvas) {
    const double shortSide = std::min(canvas.width, canvas.height);
    // The radius is a share of the canvas's shorter side, not of the card: 0.02 on a 2000 x 1000
    // canvas is 20 points, and anything over 0.12 stops at 120.
    const double radius = style.cornerRadius > 0 ? shortSide * std::min(style.cornerRadius, 0.12) : 0;
    return {shortSide, shortSide * marginFraction(style), radius};
}

Size framedCanvasSize(Size content, std::optional<double> screenAspect, const ScreenInfo& screens) {
    const double w = 1.18 * std::max(content.width, 1.0);
    const double h = 1.18 * std::max(content.height, 1.0);
    double aspect = 16.0 / 9.0;
    if (screenAspect && std::isfinite(*screenAspect) && *screenAspect > 0) {
        aspect = *screenAspect;
    } else if (const auto screen = screens.mainScreenSize(); screen && screen->width > 0 && screen->height > 0) {
        aspect = screen->width / screen->height;
    }
    // One side is kept and the other grown, so the margin never shrinks to reach the aspect.
    // Content of 1600 x 1000 needs 1888 x 1180, a ratio of 1.6: a 16:9 screen widens it to about
    // 2097.8 x 1180, a 3:2 screen heightens it to about 1888 x 1258.7.
    const Size canvas = aspect < w / h ? Size{w, w / aspect} : Size{h * aspect, h};
    auto even = [](double side) {
        // Out-of-range sides are outside the contract; keep the conversion defined anyway.
        const double rounded = std::isfinite(side) ? std::clamp(std::round(side), 2.0, 1e15) : 2.0;
        // Clearing the lowest bit turns an odd side into the even one below: 1258.7 rounds to 1259
        // and becomes 1258.
        return static_cast<double>(static_cast<long long>(rounded) & ~1LL);
    };
    return {even(canvas.width), even(canvas.height)};
}

// The inset is the same product as the pad in cardMetrics, and the two must stay equal. On a 2000
// x 1000 canvas with the centred layout it is 70, leaving 1860 x 860. Content of 1600 x 1000 fits
// at 0.86, giving 1376 x 860 at (312, 70).
Rect cardRect(Size content, Size output, const FrameStyle& style) {
    const double inset = std::min(output.width, output.height) * marginFraction(style);
    const double innerWidth = output.width - 2 * inset, innerHeight = output.height - 2 * inset;
    if (innerWidth <= 2 || innerHeight <= 2) return {};
    const Size c = content.width > 0 && content.height > 0 ? content : output;
    const double fit = std::min(innerWidth / c.width, innerHeight / c.height);
    // A scale under 0.5 or over 1 is pulled to the nearer limit, so the card cannot outgrow the
    // margin. It shrinks about its centre: 0.8 turns the 1376 x 860 card into 1100.8 x 688 at
    // (449.6, 156).
    const double s = std::clamp(style.scale, 0.5, 1.0);
    const double width = c.width * fit * s, height = c.height * fit * s;
    return {inset + (innerWidth - width) / 2, inset + (innerHeight - height) / 2, width, height};
}

std::optional<QImage> desktopWallpaperImage(const DesktopPicture& desktop) { return desktop.image(); }

std::optional<QImage> backgroundImage(const FrameStyle& style, Size size, const DesktopPicture& desktop) {
    if (!largerThanOne(size) || style.background.kind() == FrameBackground::Kind::none) return std::nullopt;
    QImage image = newCanvas(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawBackground(painter, style.background, QRectF(0, 0, size.width, size.height), desktop);
    return image;
}

QImage render(const QImage& content, Size output, const FrameStyle& style, const DesktopPicture& desktop) {
    if (!largerThanOne(output)) return content;
    QImage canvas = newCanvas(output);
    QPainter painter(&canvas);
    // Painting cannot start on an image that could not be allocated; the content then goes back
    // unframed.
    if (!painter.isActive()) return content;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (const auto background = backgroundImage(style, output, desktop)) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, *background);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const Rect card = cardRect(Size{static_cast<double>(content.width()), static_cast<double>(content.height())},
                               output, style);
    // With no room for a card the result is the background alone.
    if (card.width <= 2 || card.height <= 2) return canvas;

    const CardMetrics metrics = cardMetrics(style, output);
    const QRectF cardArea = imageRect(card, output.height);
    QPainterPath cardPath;
    cardPath.addRoundedRect(cardArea, metrics.cornerRadius, metrics.cornerRadius);

    // A pad of 70 gives a blur of 23.8 and a drop of 12.6; the floor of 8 takes over below a pad
    // of about 23.5. Positive y is downwards here, as the painter counts.
    if (style.shadow) {
        // The shadow belongs to a white plate under the content; it falls
        // straight down, away from the light above.
        drawCastShadow(painter, cardPath, std::max(0.34 * metrics.pad, 8.0), QPointF(0, 0.18 * metrics.pad), 0.34);
        painter.fillPath(cardPath, QColor::fromRgbF(1, 1, 1, 0.96f));
    }
    painter.save();
    painter.setClipPath(cardPath);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(cardArea, content);
    // The edge line is 28 % white and has to blend; in Source mode it would replace the content's
    // pixels. The clip is still set, so just the inner half of the one-pixel line shows.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.28f), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(cardPath);
    painter.restore();
    return canvas;
}

} // namespace brimlark::FrameStyleRenderer
