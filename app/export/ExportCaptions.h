#pragma once
// A caption track's layers added over an export's layer tree. The layers of
// one caption are made by the caption drawing code; this only chooses, per
// segment, which of its three builders to ask, with the font scale as drawn.

#include "app/composition/Layer.h"
#include "app/transcripts/CaptionTrack.h"

#include <QColor>

#include <functional>
#include <optional>
#include <vector>

namespace brimlark {

// How the caption layers of one segment are made, for a render size and the
// font scale as drawn: a sentence layer, per-word layers (word by word,
// karaoke), boxed layers (with the brand colour, when known).
struct CaptionLayerBuilders {
    std::function<Layer(const CaptionSegment&, CaptionStylePreset, Size, double fontScale)> sentence;
    std::function<std::vector<Layer>(const CaptionSegment&, CaptionDisplayMode, CaptionStylePreset, Size,
                                     double fontScale)>
        words;
    std::function<std::vector<Layer>(const CaptionSegment&, CaptionDisplayMode, CaptionStylePreset, Size,
                                     double fontScale, const std::optional<QColor>& brandColor)>
        boxed;

    bool complete() const { return sentence && words && boxed; }
};

// The stored font scale as drawn: 1 when absent or not a number, else held to 0.8 … 2.0.
double captionFontScale(std::optional<double> stored);

// Adds every segment's layers to `parent`, later segments above earlier ones:
// boxed layers for the boxed preset (sentence mode when none is stored), else a
// sentence layer in sentence mode, else per-word layers. Nothing for a track
// without segments, or without builders.
void addCaptionLayers(Layer& parent, const CaptionTrack& track, Size renderSize,
                      const std::optional<QColor>& brandColor, const CaptionLayerBuilders& builders);

} // namespace brimlark
