#pragma once
// The four video qualities with their titles and sentences, and an estimate of
// the picture size and megabytes per minute a display would record at, using
// the recorder's own frame rates, size limits and bit-rate rule.

#include "RecordingCore/RecordingQuality.h"  // PixelSize and the rules the estimate uses

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brimlark {

struct VideoQualityPreset {
    std::string_view id;
    std::string_view title;
    std::string_view detail;
    bool operator==(const VideoQualityPreset&) const = default;
};

namespace VideoQualityPresets {

extern const std::array<VideoQualityPreset, 4> all;

// The preset with exactly this name; any other name gives "highest".
const VideoQualityPreset& preset(std::string_view quality);

// The recorded picture for a display of this many pixels.
PixelSize outputDimensions(std::string_view quality, std::int64_t pixelWidth, std::int64_t pixelHeight);

// Whole megabytes one minute takes; at least 1.
std::int64_t estimatedMegabytesPerMinute(std::string_view quality, std::int64_t pixelWidth, std::int64_t pixelHeight);

// "<detail> About <n> MB per minute recording this display."
std::string caption(std::string_view quality, std::int64_t pixelWidth, std::int64_t pixelHeight);

} // namespace VideoQualityPresets
} // namespace brimlark
