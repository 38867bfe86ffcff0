/*
 * Computes sizes and rectangles from plain values, with no state between calls. The results chain:
 * fittedRect() gives the rectangle a preview covers, bubbleFrame() places the camera bubble in
 * such a rectangle, and the bubble's size then feeds bubbleCornerRadius() and glyphRect().
 * Unusable input gives a fallback or no rectangle.
 */
#include "RecordingConfigLayout.h"

#include "RecordingCore/WebcamBubbleShape.h"
#include "app/core/WebcamCorner.h"

#include <algorithm>
#include <cmath>

namespace brimlark::RecordingConfigLayout {

Size contentSize(std::optional<Size> availableArea) {
    const Size area = availableArea.value_or(Size{1440, 900});
    // Each side is capped on its own: 1440 × 900 gives 1324.8 × 828 and so 1200 × 800.
    return {std::min(0.92 * area.width, 1200.0), std::min(0.92 * area.height, 800.0)};
}

Size renderSize(Size snapshot) {
    const double w = snapshot.width, h = snapshot.height;
    // The negated test also catches NaN, which fails every comparison; infinity passes it and
    // needs isfinite().
    if (!(w > 1 && h > 1) || !std::isfinite(w) || !std::isfinite(h)) return fallbackRenderSize;
    const double scale = renderLongEdge / std::max(w, h);
    // 2560 × 1440 scales by 0.5 to 1280 × 720. A 5000 × 2 strip would round to a height of 1 and
    // is raised to 2.
    return {std::max(2.0, std::round(w * scale)), std::max(2.0, std::round(h * scale))};
}

Rect fittedRect(Size image, const Rect& bounds) {
    if (!(image.width > 0 && image.height > 0 && bounds.width > 0 && bounds.height > 0)) return bounds;
    // The smaller ratio keeps both sides inside: 1280 × 800 in 640 × 600 has 0.5 and 0.75, so it
    // becomes 640 × 400.
    const double scale = std::min(bounds.width / image.width, bounds.height / image.height);
    const Size fitted{image.width * scale, image.height * scale};
    return {bounds.midX() - fitted.width / 2, bounds.midY() - fitted.height / 2, fitted.width, fitted.height};
}

std::optional<Rect> bubbleFrame(const Rect& displayed, std::optional<double> screenWidth,
                                const RecordingOptions& options) {
    if (!(displayed.width > 2 && displayed.height > 2)) return std::nullopt;
    const double W = displayed.width;
    double S = fallbackScreenWidth;
    // At least 1, because the width is a divisor below.
    if (screenWidth && std::isfinite(*screenWidth)) S = std::max(*screenWidth, 1.0);
    // The stored size is outside data: any whole number, limited here where it is drawn.
    double d = W / S * double(options.webcamSize);
    // With W 720, S 1440 and a stored size of 200, d is 100, inside the limits of 57.6 and 540.
    d = std::min(std::max(d, 0.08 * W), 0.75 * W);
    const bool portrait = webcamShapeOrCircle(options.webcamShape) == WebcamShapePreset::roundedPortrait3x4;
    const double h = portrait ? d * 4 / 3 : d;
    const double m = 0.04 * W;
    const auto corner = parseWebcamCorner(options.webcamPosition).value_or(WebcamCorner::bottomRight);
    const bool left = corner == WebcamCorner::topLeft || corner == WebcamCorner::bottomLeft || corner == WebcamCorner::leftEdge;
    const bool top = corner == WebcamCorner::topLeft || corner == WebcamCorner::topRight;
    // y grows upwards, so a top corner subtracts margin and height from the top edge, while the
    // others, leftEdge included, sit one margin above the bottom.
    return Rect{displayed.minX() + (left ? m : W - m - d), displayed.minY() + (top ? displayed.height - m - h : m), d, h};
}

double bubbleCornerRadius(WebcamShapePreset shape, Size bubble) {
    switch (shape) {
    case WebcamShapePreset::circle: return WebcamBubbleShape::circleRadius(bubble.width, bubble.height);
    case WebcamShapePreset::roundedPortrait3x4: return WebcamBubbleShape::roundedPortraitRadius(bubble.width, bubble.height);
    case WebcamShapePreset::screenSideFade: return 0;
    }
    return 0;
}

Rect glyphRect(Size bubble) {
    const double g = 0.32 * std::min(bubble.width, bubble.height);
    return {(bubble.width - g) / 2, (bubble.height - g) / 2, g, g};
}

std::string sourceName(const std::string& appName, const std::string& title) {
    if (!appName.empty()) return appName;
    if (!title.empty()) return title;
    return "Window";
}

} // namespace brimlark::RecordingConfigLayout
