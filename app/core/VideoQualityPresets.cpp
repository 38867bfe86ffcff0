/*
 * Describes each video quality and estimates what a minute of recording takes. A caption looks up
 * the preset's sentence and adds the estimate, which scales the display's pixels, asks
 * RecordingQuality for the matching bit rate and turns that into megabytes. Display sizes come in
 * as pixels, not points.
 */
#include "VideoQualityPresets.h"

#include <algorithm>
#include <cmath>

namespace brimlark::VideoQualityPresets {

// The order matters: preset() falls back to the first entry, so "highest" has to stay in front.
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
    // The estimate shows the scaled size as it is; the helper also drops odd pixels.
    return RecordingQuality::outputDimensions(pixelWidth, pixelHeight, RecordingQuality::maxOutputDimension(quality),
                                              RecordingQuality::SideRounding::floor);
}

std::int64_t estimatedMegabytesPerMinute(std::string_view quality, std::int64_t pixelWidth, std::int64_t pixelHeight) {
    const PixelSize size = outputDimensions(quality, pixelWidth, pixelHeight);
    // The output is at most 4096 × 2304, so it fits the rule's int arguments.
    const auto bitsPerSecond = RecordingQuality::bitRate(static_cast<int>(size.width), static_cast<int>(size.height),
                                                         RecordingQuality::frameRate(quality), quality);
    // Bits per second times 60 seconds, an eighth of a byte per bit, in decimal megabytes:
    // 8,000,000 bits per second gives 60.
    const double megabytes = static_cast<double>(bitsPerSecond) * 60 * 0.125 / 1'000'000;
    // A tiny picture at 0.3 MB would round to 0, so the result is raised to 1.
    return std::max<std::int64_t>(static_cast<std::int64_t>(std::round(megabytes)), 1);
}

std::string caption(std::string_view quality, std::int64_t pixelWidth, std::int64_t pixelHeight) {
    return std::string(preset(quality).detail) + " About " +
           std::to_string(estimatedMegabytesPerMinute(quality, pixelWidth, pixelHeight)) +
           " MB per minute recording this display.";
}

} // namespace brimlark::VideoQualityPresets
