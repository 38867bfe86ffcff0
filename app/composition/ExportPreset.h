#pragma once
// What an export preset stands for on this engine: an orientation-free box the
// picture is fitted into (never enlarged), the render size itself for
// HighestQuality, or a stream copy for Passthrough; the bit rate its encode
// uses; and whether this machine's H.264 encoder can write it.

#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brimlark {

enum class ExportPreset {
    preset3840x2160,
    preset1920x1080,
    preset1280x720,
    preset960x540,
    highestQuality,  // the render size as it is
    passthrough,     // a copy of the source's tracks: nothing is rendered
};

// Width and height of an encoded picture, both even.
struct EncodedSize {
    int width = 0;
    int height = 0;
    bool operator==(const EncodedSize&) const = default;
};

namespace ExportPresets {

std::string_view name(ExportPreset preset);

// The long edge of a box preset; none for HighestQuality and Passthrough.
std::optional<int> longEdge(ExportPreset preset);

// The picture a preset encodes for this render size: inside the box whichever
// way round (scaled down keeping the shape, never up), or the render size for
// HighestQuality; sides rounded to even, at least 2. None for Passthrough and
// for a render size that is not finite or not above 0 on both sides.
std::optional<EncodedSize> outputSize(ExportPreset preset, Size renderSize);

// The encode's average bit rate: the recording rule of "high", of "highest"
// for HighestQuality, at the output size and frame rate.
std::int64_t bitRate(ExportPreset preset, EncodedSize output, double framesPerSecond);

// H.264 level 6.2's largest picture (in 16 × 16 macroblocks) and longest side:
// beyond them players refuse the stream even where the encoder would write it.
inline constexpr std::int64_t kMaxMacroblocks = 139264;
inline constexpr int kMaxSide = 8192;

// Whether the preset can export a composition of this render size: Passthrough
// always (nothing is encoded); otherwise an H.264 encoder is present and the
// output size is within its limits.
bool isCompatible(ExportPreset preset, Size renderSize, bool h264EncoderPresent);

// The presets a composition of this render size tries in turn, by its long edge
// L: 960x540 up to L 541, 1280x720 up to 1281, 1920x1080 up to 1921, else
// 3840x2160; then each larger box, then HighestQuality, which is taken untested.
std::vector<ExportPreset> ladderFor(Size renderSize);

} // namespace ExportPresets
} // namespace brimlark
