#pragma once
// The gradient card a screenshot can be set on: the two-colour gradient picked from a
// fixed list of presets, and the card's geometry (margin, corners, shadow) for a picture
// of a given size.

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <cstddef>
#include <optional>
#include <random>
#include <utility>

namespace brimlark {

struct FrameGradient {
    QColor start;
    QColor end;
    double angleDegrees = 0;  // 20 to 160; 90 runs from `start` at the top to `end` at the bottom
    bool operator==(const FrameGradient&) const = default;

    static constexpr std::size_t kPresetCount = 24;
    // Both colours of one preset, in their listed order.
    static std::pair<QColor, QColor> preset(std::size_t index);

    struct Pick;
    // A preset drawn uniformly, never `excluding` when one is given, its colours in either
    // order and an angle in [20, 160].
    static Pick random(std::optional<std::size_t> excluding, std::mt19937& generator);

    // Where the gradient runs across `rect`: through its centre at the gradient's angle, from
    // one end of half its diagonal to the other, y downwards.
    std::pair<QPointF, QPointF> endPoints(const QRectF& rect) const;
};

struct FrameGradient::Pick {
    FrameGradient gradient;
    std::size_t presetIndex = 0;
};

// The card around a w × h picture.
struct FrameGeometry {
    static constexpr double kShadowAlpha = 0.34;
    static constexpr double kCardFillAlpha = 0.96;
    static constexpr double kEdgeAlpha = 0.28;
    static constexpr double kEdgeWidth = 1;

    double pad = 0;            // the margin on every side
    double cornerRadius = 0;
    double shadowBlur = 0;
    double shadowOffsetUp = 0; // the shadow sits this far toward the top

    static FrameGeometry forImage(QSize imageSize);
    // The framed canvas: the picture plus pad on every side.
    QSizeF canvasSize(QSize imageSize) const;
    // The margin on whole pixels, so the flattened image copies the picture pixel for pixel.
    int pixelPad() const;
};

} // namespace brimlark
