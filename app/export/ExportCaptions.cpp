/*
 * Settles font scale and display mode once for the track, then walks the segments in stored order
 * and appends what the matching builder returns to the parent layer.
 */
#include "ExportCaptions.h"

#include <algorithm>
#include <cmath>

namespace brimlark {

double captionFontScale(std::optional<double> stored) {
    // Every comparison with NaN is false, so std::clamp would hand it through; hence the separate
    // test. Infinities do clamp: a stored 5 or +infinity both give 2.0.
    if (!stored || std::isnan(*stored)) return 1.0;
    return std::clamp(*stored, 0.8, 2.0);
}

void addCaptionLayers(Layer& parent, const CaptionTrack& track, Size renderSize,
                      const std::optional<QColor>& brandColor, const CaptionLayerBuilders& builders) {
    if (track.segments.empty() || !builders.complete()) return;
    const double scale = captionFontScale(track.fontScale);
    const CaptionDisplayMode mode = track.displayMode.value_or(CaptionDisplayMode::sentence);
    for (const CaptionSegment& segment : track.segments) {
        // The boxed preset is tested before the mode, so it wins even when the mode is sentence.
        if (track.stylePreset == CaptionStylePreset::boxed) {
            for (Layer& layer : builders.boxed(segment, mode, track.stylePreset, renderSize, scale, brandColor))
                parent.add(std::move(layer));
        } else if (mode == CaptionDisplayMode::sentence) {
            parent.add(builders.sentence(segment, track.stylePreset, renderSize, scale));
        } else {
            for (Layer& layer : builders.words(segment, mode, track.stylePreset, renderSize, scale))
                parent.add(std::move(layer));
        }
    }
}

} // namespace brimlark
