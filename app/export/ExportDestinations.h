#pragma once
// What each destination asks of an exported movie: its picture size and shape,
// whether the picture is filled to it, its longest length; and the two ways an
// export preset is chosen. Pure functions: the worked examples are tests.

#include "app/composition/ExportPreset.h"
#include "app/core/ExportDestination.h"
#include "platform/foundation/Geometry.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brimlark {

struct DestinationFormat {
    Size renderSize;
    std::optional<double> targetAspect;  // height ÷ width; none for `file`
    bool fixedSize = true;               // false for `file`: its size only steers the preset
    std::optional<double> maxSeconds;    // longer movies lose their end
};

// The `file` size for a source shown at this (signed) size: 1920 on the long
// side, the other side in proportion (rounded, at least 2); 1920 × 1080 when a
// side is zero or not a number.
Size fileRenderSize(double displayedWidth, double displayedHeight);

DestinationFormat destinationFormat(ExportDestination destination, double displayedWidth, double displayedHeight);

// "<stem>.<raw value>.mp4".
std::string exportFileName(const std::string& stem, ExportDestination destination);

// What the export sheet's row says of a destination ("TikTok", "1080×1920 · 9:16 · up to 3 min").
// Fixed texts: the render size and the length limit are destinationFormat's.
std::string_view destinationTitle(ExportDestination destination);
std::string_view destinationSubtitle(ExportDestination destination);

// How a picture of w × h covers a fixed-size destination: scaled uniformly
// until it covers, the overflow cut evenly on both sides. None for `file`, and
// when the shapes differ by at most 0.01 (a signed width of 0 or NaN counts as
// the destination's shape).
struct FillTransform {
    double scale = 1;
    double tx = 0;  // ≤ 0: half the overflow
    double ty = 0;
    bool operator==(const FillTransform&) const = default;
};
std::optional<FillTransform> fillTransform(ExportDestination destination, double displayedWidth,
                                           double displayedHeight);

using PresetCompatibility = std::function<bool(ExportPreset)>;

// From the largest box whose long edge is at most the target's long side + 1
// downwards, the first compatible; then HighestQuality when compatible, else
// Passthrough.
ExportPreset pickPreset(Size target, const PresetCompatibility& compatible);

// The camera path's ladder: from the smallest box covering the render's long
// side upwards, the first compatible; HighestQuality, untested, at its end.
ExportPreset webcamPreset(Size renderSize, const PresetCompatibility& compatible);

} // namespace brimlark
