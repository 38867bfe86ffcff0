#pragma once
// A caption track as timed layers of the shared layer tree, for exported movies: one layer per
// sentence, one per word (word by word), a container of a dim and a lit copy per karaoke word, a
// container of a box and its text per boxed unit. Each layer rests invisible (opacity 0) and is shown
// by key frames in movie time, linear between keys, the first and last values holding before and
// after. Text is rasterised once per layer at twice its size, only the part inside the frame: as
// the layer is built, or by the painter once the layer shows (an overlay's, whose memory then
// follows the captions on screen however long the track).
//
// Geometry is in render pixels with the origin at the frame's bottom-left, y upwards. Pure values:
// built on any thread.

#include "app/composition/Layer.h"
#include "app/transcripts/CaptionTrack.h"

#include <QColor>
#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

namespace brimlark::captions {

// When a layer's text is rasterised: as it is built, or as a drawing a painter draws once it shows.
enum class CaptionPictures { drawnNow, drawnWhenShown };

// Builders, given the clamped font scale (F = scale × the render-relative size). Each segment's
// layers are complete and invisible outside its time, ready to be added to any parent.
Layer sentenceLayer(const CaptionSegment& segment, CaptionStylePreset preset, QSizeF render, double fontScale,
                    CaptionPictures pictures = CaptionPictures::drawnNow);
std::vector<Layer> wordLayers(const CaptionSegment& segment, CaptionDisplayMode mode, CaptionStylePreset preset,
                              QSizeF render, double fontScale, CaptionPictures pictures = CaptionPictures::drawnNow);
std::vector<Layer> wordByWordLayers(const CaptionSegment& segment, const std::vector<CaptionWord>& words,
                                    CaptionStylePreset preset, QSizeF render, double fontScale,
                                    CaptionPictures pictures = CaptionPictures::drawnNow);
std::vector<Layer> boxedLayers(const CaptionSegment& segment, CaptionDisplayMode mode, CaptionStylePreset preset,
                               QSizeF render, double fontScale, const std::optional<QColor>& brand,
                               CaptionPictures pictures = CaptionPictures::drawnNow);

// Every segment's layers in track order (later above earlier); none for a disabled or empty track.
// A movie's whole track is built drawnWhenShown: drawn now, its pictures would all be held at once.
std::vector<Layer> trackLayers(const CaptionTrack& track, QSizeF render, const std::optional<QColor>& brand,
                               CaptionPictures pictures = CaptionPictures::drawnNow);

// The tree for a video composition's overlay: a parent of the render's size clipping to its bounds,
// the video layer first, then the captions, drawn when shown. None when the track shows nothing (the
// video composition is then left as it is).
std::shared_ptr<const Layer> captionOverlay(const CaptionTrack& track, QSizeF render,
                                            const std::optional<QColor>& brand);

} // namespace brimlark::captions
