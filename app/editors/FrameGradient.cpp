/*
 * Picks a gradient's colours and angle, and derives the surrounding card's measurements from the
 * picture's size. A random pick carries its preset index, which can be passed back as the next
 * exclusion to avoid an immediate repeat. Randomness comes from the caller's generator, which each
 * pick advances.
 */
#include "FrameGradient.h"

#include "app/controls/HexColor.h"

#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace brimlark {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, FrameGradient::kPresetCount> kPresets{{
    {"#ff9a9e", "#fad0c4"}, {"#a18cd1", "#fbc2eb"}, {"#ffecd2", "#fcb69f"}, {"#84fab0", "#8fd3f4"},
    {"#a1c4fd", "#c2e9fb"}, {"#d4fc79", "#96e6a1"}, {"#f6d365", "#fda085"}, {"#fbc2eb", "#a6c1ee"},
    {"#fdcbf1", "#e6dee9"}, {"#89f7fe", "#66a6ff"}, {"#fddb92", "#d1fdff"}, {"#9890e3", "#b1f4cf"},
    {"#ebc0fd", "#d9ded8"}, {"#96fbc4", "#f9f586"}, {"#accbee", "#e7f0fd"}, {"#f5f7fa", "#c3cfe2"},
    {"#667eea", "#764ba2"}, {"#ff758c", "#ff7eb3"}, {"#43e97b", "#38f9d7"}, {"#fa709a", "#fee140"},
    {"#4facfe", "#00f2fe"}, {"#30cfd0", "#330867"}, {"#9795f0", "#fbc8d4"}, {"#f093fb", "#f5576c"},
}};

QColor presetColor(std::string_view hex) { return colorFromHex(hex).value_or(QColor(142, 142, 147)); }

} // namespace

// An index of 24 or more makes at() throw std::out_of_range.
std::pair<QColor, QColor> FrameGradient::preset(std::size_t index) {
    const auto& [first, second] = kPresets.at(index);
    return {presetColor(first), presetColor(second)};
}

// Redrawing on a match keeps the other 23 presets equally likely. The index is unaffected by the
// colour swap, so excluding it rules out both orders.
FrameGradient::Pick FrameGradient::random(std::optional<std::size_t> excluding, std::mt19937& generator) {
    std::uniform_int_distribution<std::size_t> indexDistribution(0, kPresetCount - 1);
    std::size_t index = indexDistribution(generator);
    while (excluding && index == *excluding) index = indexDistribution(generator);
    auto [first, second] = preset(index);
    if (std::bernoulli_distribution(0.5)(generator)) std::swap(first, second);
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(generator);
    return {FrameGradient{first, second, 20 + 140 * u}, index};
}

// The ends can lie outside the rectangle: 300 × 400 gives r = 250, so at 90 degrees the line
// starts 50 above the top edge.
std::pair<QPointF, QPointF> FrameGradient::endPoints(const QRectF& rect) const {
    const double theta = qDegreesToRadians(angleDegrees);
    const double r = std::hypot(rect.width(), rect.height()) / 2;
    const QPointF along(r * std::cos(theta), r * std::sin(theta));
    return {rect.center() - along, rect.center() + along};
}

// The shorter side sets every measure: 1000 × 800 gives a pad of 88 and a radius of 20. The pad
// stays at 56 for sides up to about 509.
FrameGeometry FrameGeometry::forImage(QSize imageSize) {
    const double m = std::min(imageSize.width(), imageSize.height());
    FrameGeometry geometry;
    geometry.pad = std::clamp(m * 0.11, 56.0, 180.0);
    geometry.cornerRadius = std::clamp(m * 0.025, 12.0, 28.0);
    geometry.shadowBlur = geometry.pad * 0.34;
    geometry.shadowOffsetUp = geometry.pad * 0.18;
    return geometry;
}

QSizeF FrameGeometry::canvasSize(QSize imageSize) const {
    return QSizeF(imageSize) + QSizeF(2 * pad, 2 * pad);
}

int FrameGeometry::pixelPad() const { return static_cast<int>(std::lround(pad)); }

} // namespace brimlark
