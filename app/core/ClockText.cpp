#include "ClockText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brimlark {

std::optional<std::string> clockText(double seconds, HourField hours) {
    if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
    // Longer than any movie can last, and well within what the integer holds.
    constexpr double kLongest = 1e12;
    const auto whole = std::llround(std::min(seconds, kLongest));
    char text[48];
    if (hours == HourField::shown && whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole % 3600 / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return std::string(text);
}

} // namespace brimlark
