#pragma once
// The rules a video quality name stands for ("highest", "high", "balanced",
// "compact"; names compare exactly): frame rate, longest-side cap, the output
// size limits and the bit rate. The helper records by them; the application's
// presets estimate sizes with the same rules.

#include <cstdint>
#include <optional>
#include <string_view>

namespace brimlark {

struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

namespace RecordingQuality {

inline constexpr std::int64_t webRecordingMaxWidth = 4096;
inline constexpr std::int64_t webRecordingMaxHeight = 2304;
inline constexpr std::int64_t minimumOutputSide = 8;

// 60 for "highest" and any unknown name, 30 for "high" and "balanced", 24 for "compact".
std::int32_t frameRate(std::string_view quality);

// The longest side's limit: 1920 for "balanced", 1280 for "compact", none otherwise.
std::optional<std::int64_t> maxOutputDimension(std::string_view quality);

// How a scaled side becomes whole pixels. The encoder needs even sides
// (4:2:0 chroma), so the helper drops an odd pixel; the presets' estimate
// shows the floor as it is.
enum class SideRounding {
    floor,      // max(floor(side), 8)
    evenFloor,  // evenDimension(floor(side))
};

// max(n − (n mod 2), 8), the remainder taking the sign of n.
std::int64_t evenDimension(std::int64_t n);

// Scales a pixel size (each side first raised to 8) down, never up, to the
// longest-side cap and the 4096 × 2304 limits, keeping the aspect ratio, and
// makes whole sides by `rounding`.
PixelSize outputDimensions(std::int64_t width, std::int64_t height, std::optional<std::int64_t> maxDimension,
                           SideRounding rounding);

// Average video bit rate (bit/s) for an output size, frame rate and quality name
// (others count as "highest" for the factor but keep the ordinary ceiling).
std::int64_t bitRate(int width, int height, int frameRate, std::string_view quality);

} // namespace RecordingQuality
} // namespace brimlark
