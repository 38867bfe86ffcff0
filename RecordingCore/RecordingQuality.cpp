#include "RecordingQuality.h"

#include <algorithm>
#include <cmath>

namespace brimlark::RecordingQuality {

std::int64_t bitRate(int width, int height, int frameRate, std::string_view quality) {
    const double w = std::max(width, 8);
    const double h = std::max(height, 8);
    const double fps = std::max(frameRate, 1);

    // Bits per pixel per frame: enough for screen content (sharp text, flat areas)
    // at each preset without wasting space on static frames.
    double factor = 0.14;
    if (quality == "compact") factor = 0.055;
    else if (quality == "balanced") factor = 0.075;
    else if (quality == "high") factor = 0.105;

    const double raw = factor * (w * h * fps);
    const double floor = quality == "compact" ? 2'000'000.0 : 6'000'000.0;
    const double ceiling = quality == "highest" ? 90'000'000.0 : 45'000'000.0;
    return static_cast<std::int64_t>(std::round(std::clamp(raw, floor, ceiling)));
}

} // namespace brimlark::RecordingQuality
