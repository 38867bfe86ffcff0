/*
 * Fits a render size into a preset's box, picks the bit rate for the result and checks it against
 * the H.264 limits. The box figures all come from `shortEdge`: `longEdge` derives the other side,
 * `outputSize` scales to both, and `isCompatible` judges the size `outputSize` returns.
 * `ladderFor` only orders candidates by size, so its entries still need testing with
 * `isCompatible`. Nothing here keeps state.
 */
#include "ExportPreset.h"

#include "RecordingCore/RecordingQuality.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace brimlark::ExportPresets {

namespace {

// Smallest to largest: `ladderFor` picks a start by index and takes everything after it.
constexpr ExportPreset kBoxes[] = {ExportPreset::preset960x540, ExportPreset::preset1280x720,
                                   ExportPreset::preset1920x1080, ExportPreset::preset3840x2160};

// 0 means the preset has no box; `longEdge` turns that into none, and `outputSize` then keeps
// scale 1.
int shortEdge(ExportPreset preset) {
    switch (preset) {
    case ExportPreset::preset3840x2160: return 2160;
    case ExportPreset::preset1920x1080: return 1080;
    case ExportPreset::preset1280x720: return 720;
    case ExportPreset::preset960x540: return 540;
    default: return 0;
    }
}

// An even side of at least 2 from a positive, finite length no larger than an int holds.
int evenSide(double length) {
    // Clamped before the cast, since converting a double beyond int's range is undefined.
    const double clamped = std::clamp(std::round(length), 2.0, 1.0e9);
    const auto side = static_cast<int>(clamped);
    // An odd side loses a pixel: 853.3 rounds to 853 and becomes 852.
    return std::max(2, side - side % 2);
}

} // namespace

std::string_view name(ExportPreset preset) {
    switch (preset) {
    case ExportPreset::preset3840x2160: return "3840x2160";
    case ExportPreset::preset1920x1080: return "1920x1080";
    case ExportPreset::preset1280x720: return "1280x720";
    case ExportPreset::preset960x540: return "960x540";
    case ExportPreset::highestQuality: return "HighestQuality";
    case ExportPreset::passthrough: return "Passthrough";
    }
    return "";
}

std::optional<int> longEdge(ExportPreset preset) {
    const int shortSide = shortEdge(preset);
    if (shortSide == 0) return std::nullopt;
    // Multiplied first, because 16 / 9 alone would be 1 in integers; 540 gives 960.
    return shortSide * 16 / 9;
}

std::optional<EncodedSize> outputSize(ExportPreset preset, Size renderSize) {
    const double w = renderSize.width, h = renderSize.height;
    if (preset == ExportPreset::passthrough || !std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
        return std::nullopt;
    double scale = 1;
    if (const auto boxLong = longEdge(preset)) {
        const double boxShort = shortEdge(preset);
        // Long side is matched to long side, so portrait fits too. 2560x1080 in the 1920x1080 box:
        // min(1, 0.75, 1) gives 1920x810.
        scale = std::min({1.0, *boxLong / std::max(w, h), boxShort / std::min(w, h)});
    }
    return EncodedSize{evenSide(w * scale), evenSide(h * scale)};
}

std::int64_t bitRate(ExportPreset preset, EncodedSize output, double framesPerSecond) {
    const int fps = std::isfinite(framesPerSecond) ? static_cast<int>(std::clamp(std::round(framesPerSecond), 1.0, 240.0)) : 30;
    return RecordingQuality::bitRate(output.width, output.height, fps,
                                     preset == ExportPreset::highestQuality ? "highest" : "high");
}

bool isCompatible(ExportPreset preset, Size renderSize, bool h264EncoderPresent) {
    if (preset == ExportPreset::passthrough) return true;
    if (!h264EncoderPresent) return false;
    const auto output = outputSize(preset, renderSize);
    if (!output || output->width > kMaxSide || output->height > kMaxSide) return false;
    // Partial blocks count whole: 1920x1080 is 120 x 68 = 8160. 8192x8192 passes the side check
    // but fails here with 262144.
    const std::int64_t macroblocks =
        std::int64_t{(output->width + 15) / 16} * std::int64_t{(output->height + 15) / 16};
    return macroblocks <= kMaxMacroblocks;
}

std::vector<ExportPreset> ladderFor(Size renderSize) {
    const double longest = std::max(renderSize.width, renderSize.height);
    // The first box by the long edge; the bounds are the table's, a pixel above each step.
    std::size_t first = 3;
    if (longest <= 541) first = 0;
    else if (longest <= 1281) first = 1;
    else if (longest <= 1921) first = 2;
    std::vector<ExportPreset> ladder(std::begin(kBoxes) + static_cast<std::ptrdiff_t>(first), std::end(kBoxes));
    ladder.push_back(ExportPreset::highestQuality);
    return ladder;
}

} // namespace brimlark::ExportPresets
