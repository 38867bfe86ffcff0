#include "VideoQualityPresets.h"

#include "RecordingCore/RecordingQuality.h"

#include <algorithm>
#include <cmath>

namespace brimlark::VideoQualityPresets {

namespace {
// The encoder's own caps, for every quality.
constexpr double kMaximumWidth = 4096;
constexpr double kMaximumHeight = 2304;
constexpr std::int64_t kMinimumSide = 8;

int frameRate(std::string_view quality) {
    if (quality == "compact") return 24;
    if (quality == "high" || quality == "balanced") return 30;
    return 60;
}
} // namespace

const std::array<VideoQualityPreset, 4> all{{
    {"highest", "Highest \u00B7 native resolution \u00B7 60 fps", "Smoothest motion for polished product demos."},
    {"high", "High \u00B7 native resolution \u00B7 30 fps", "Full sharpness at 30 fps. Recommended for most recordings."},
    {"balanced", "Balanced \u00B7 up to 1080p \u00B7 30 fps", "Plenty for web sharing, tickets, and docs."},
    {"compact", "Compact \u00B7 up to 720p \u00B7 24 fps", "Smallest files, for quick bug reports and chat."},
}};

const VideoQualityPreset& preset(std::string_view quality) {
    for (const auto& p : all)
        if (p.id == quality) return p;
    return all.front();
}

PixelSize outputDimensions(std::string_view quality, std::int64_t pixelWidth, std::int64_t pixelHeight) {
    const double w = static_cast<double>(std::max(pixelWidth, kMinimumSide));
    const double h = static_cast<double>(std::max(pixelHeight, kMinimumSide));
    const double longest = std::max(w, h);
    double scale = 1.0;
    if (quality == "balanced" && longest > 1920) scale = 1920 / longest;
    if (quality == "compact" && longest > 1280) scale = 1280 / longest;
    if (w > kMaximumWidth) scale = std::min(scale, kMaximumWidth / w);
    if (h > kMaximumHeight) scale = std::min(scale, kMaximumHeight / h);
    return PixelSize{std::max(static_cast<std::int64_t>(std::floor(scale * w)), kMinimumSide),
                     std::max(static_cast<std::int64_t>(std::floor(scale * h)), kMinimumSide)};
}

std::int64_t estimatedMegabytesPerMinute(std::string_view quality, std::int64_t pixelWidth, std::int64_t pixelHeight) {
    const PixelSize size = outputDimensions(quality, pixelWidth, pixelHeight);
    // The output is at most 4096 × 2304, so it fits the rule's int arguments.
    const auto bitsPerSecond = RecordingQuality::bitRate(static_cast<int>(size.width), static_cast<int>(size.height),
                                                         frameRate(quality), quality);
    const double megabytes = static_cast<double>(bitsPerSecond) * 60 * 0.125 / 1'000'000;
    return std::max<std::int64_t>(static_cast<std::int64_t>(std::round(megabytes)), 1);
}

std::string caption(std::string_view quality, std::int64_t pixelWidth, std::int64_t pixelHeight) {
    return std::string(preset(quality).detail) + " About " +
           std::to_string(estimatedMegabytesPerMinute(quality, pixelWidth, pixelHeight)) +
           " MB per minute recording this display.";
}

} // namespace brimlark::VideoQualityPresets
