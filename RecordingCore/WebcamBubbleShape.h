#pragma once
// The corner radius of a camera bubble, one rule for every place that draws
// one: the application's bubble windows, the composed movie and the helper's
// preview window. A circle is a rounded square whose radius is half its
// shorter side; a 3:4 portrait card keeps its corners between 18 and 32
// points whatever its size, so small cards stay rounded and large ones do not
// turn into ovals.

#include <algorithm>

namespace brimlark::WebcamBubbleShape {

inline constexpr double portraitRadiusFactor = 0.14;
inline constexpr double portraitMinimumRadius = 18;
inline constexpr double portraitMaximumRadius = 32;

inline double circleRadius(double width, double height) { return std::min(width, height) / 2; }

inline double roundedPortraitRadius(double width, double height) {
    return std::clamp(std::min(width, height) * portraitRadiusFactor, portraitMinimumRadius, portraitMaximumRadius);
}

} // namespace brimlark::WebcamBubbleShape
