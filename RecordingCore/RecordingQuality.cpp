/*
 * Turns a quality name and a frame size into encoding numbers with pure functions that keep no
 * state. A caller can take the longest-side cap from maxOutputDimension, pass it to
 * outputDimensions for the scaled size, then give that size and a frame rate to bitRate.
 */
#include "RecordingQuality.h"

#include <algorithm>
#include <cmath>

namespace brimlark::RecordingQuality {

std::int32_t frameRate(std::string_view quality) {
    if (quality == "high" || quality == "balanced") return 30;
    if (quality == "compact") return 24;
    return 60;
}

std::optional<std::int64_t> maxOutputDimension(std::string_view quality) {
    if (quality == "balanced") return 1920;
    if (quality == "compact") return 1280;
    return std::nullopt;
}

// The minimum of 8 is itself even, so raising a small result to it cannot bring back an odd side.
std::int64_t evenDimension(std::int64_t n) { return std::max<std::int64_t>(n - n % 2, minimumOutputSide); }

PixelSize outputDimensions(std::int64_t width, std::int64_t height, std::optional<std::int64_t> maxDimension,
                           SideRounding rounding) {
    const std::int64_t w = std::max(width, minimumOutputSide);
    const std::int64_t h = std::max(height, minimumOutputSide);
    const std::int64_t longest = std::max(w, h);
    // Starting at 1 rules out enlarging, and each limit can only lower the factor, so the tightest
    // one wins. 5120 × 2880 without a cap gives 0.8 and 4096 × 2304; with a cap of 1920 it gives
    // 0.375 and 1920 × 1080.
    double factor = 1.0;
    if (maxDimension && *maxDimension < longest)
        factor = static_cast<double>(*maxDimension) / static_cast<double>(longest);
    if (w > webRecordingMaxWidth)
        factor = std::min(factor, static_cast<double>(webRecordingMaxWidth) / static_cast<double>(w));
    if (h > webRecordingMaxHeight)
        factor = std::min(factor, static_cast<double>(webRecordingMaxHeight) / static_cast<double>(h));
    // Both sides use the same factor. For 1366 × 768 capped at 1280 the height comes to 719.6:
    // `floor` gives 719, `evenFloor` 718.
    const auto side = [&](std::int64_t length) {
        const auto floored = static_cast<std::int64_t>(std::floor(factor * static_cast<double>(length)));
        return rounding == SideRounding::evenFloor ? evenDimension(floored) : std::max(floored, minimumOutputSide);
    };
    return {side(w), side(h)};
}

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

    // The product is formed in doubles, so large sizes cannot overflow an int. 1920 × 1080 at 30
    // frames gives 6,531,840 for "high"; "balanced" gives 4,665,600, which the floor raises to
    // 6,000,000.
    const double raw = factor * (w * h * fps);
    const double floor = quality == "compact" ? 2'000'000.0 : 6'000'000.0;
    const double ceiling = quality == "highest" ? 90'000'000.0 : 45'000'000.0;
    return static_cast<std::int64_t>(std::round(std::clamp(raw, floor, ceiling)));
}

} // namespace brimlark::RecordingQuality
