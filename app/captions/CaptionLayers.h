#pragma once
// A caption track as timed layers for exported movies: one layer per sentence, one per word (word by
// word), a container of a dim and a lit copy per karaoke word, a container of a box and its text per
// boxed unit. Each layer rests invisible (opacity 0) and is shown by key-frame animations in movie
// time, linear between key frames, holding the first and last values before and after. Text is
// rasterised once per layer at twice its size, only where it falls inside the frame.
//
// Geometry is in render pixels with the origin at the frame's bottom-left, y upwards; the painter
// turns it into the frame's top-left pixels. Pure values: built on any thread, drawn from several.

#include "app/composition/FrameOverlay.h"
#include "app/transcripts/CaptionTrack.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimlark::captions {

enum class AnimatedProperty { opacity, scale, translationY };

struct KeyFrameAnimation {
    std::string key;  // "captionOpacity", "captionDrift", "captionScale", "op", "pop", "toActive"
    AnimatedProperty property = AnimatedProperty::opacity;
    std::vector<double> values;
    std::vector<double> keyTimes;  // 0 … 1, one per value
    double beginSeconds = 0;       // movie time
    double durationSeconds = 0;

    // Linear between key frames; the first value before the start, the last after the end.
    double valueAt(double seconds) const;
    bool operator==(const KeyFrameAnimation&) const = default;
};

struct CaptionLayer {
    QRectF frame;               // y upwards from the frame's bottom
    double restingOpacity = 0;  // 0 for the caption layers and containers; 1 for the box and dim copy
    std::vector<KeyFrameAnimation> animations;
    // What it shows, stretched to its frame: the text image at twice the size (null: nothing), or a
    // rounded box of a colour.
    QImage contents;
    QRectF contentsRect;  // the part of the frame the image covers (inside the frame only)
    QImage contentsAtSize;  // the same at its own size, drawn while the layer is neither scaled nor moved
    double contentsAlpha = 1;  // the text colour's own alpha (0.55 for karaoke's dim copy)
    std::optional<QColor> background;
    double cornerRadius = 0;
    std::optional<double> shadowRadius;  // black at 0.9, offset 0, under what the layer and its sublayers show
    QImage shadow;                        // made once from the lit look, at its own size
    QRectF shadowRect;                    // relative to the frame, top-left origin
    std::vector<CaptionLayer> sublayers;  // frames relative to this layer's bottom-left

    const KeyFrameAnimation* animation(const std::string& key) const;
    // Resting values with the animations applied at `seconds`.
    double opacityAt(double seconds) const;
    double scaleAt(double seconds) const;
    double translationYAt(double seconds) const;
};

// Builders, given the clamped font scale (F = scale × the render-relative size).
CaptionLayer sentenceLayer(const CaptionSegment& segment, CaptionStylePreset preset, QSizeF render,
                           double fontScale);
std::vector<CaptionLayer> wordLayers(const CaptionSegment& segment, CaptionDisplayMode mode, CaptionStylePreset preset,
                                     QSizeF render, double fontScale);
std::vector<CaptionLayer> wordByWordLayers(const CaptionSegment& segment, const std::vector<CaptionWord>& words,
                                           CaptionStylePreset preset, QSizeF render, double fontScale);
std::vector<CaptionLayer> boxedLayers(const CaptionSegment& segment, CaptionDisplayMode mode, CaptionStylePreset preset,
                                      QSizeF render, double fontScale, const std::optional<QColor>& brand);

// Every segment's layers in track order (later above earlier); none for a disabled or empty track.
std::vector<CaptionLayer> trackLayers(const CaptionTrack& track, QSizeF render, const std::optional<QColor>& brand);

// Draws layers over frames of the render size: the captions burnt into a movie.
class CaptionLayerOverlay final : public FrameOverlay {
public:
    CaptionLayerOverlay(std::vector<CaptionLayer> layers, QSizeF render);
    QRect coveredRect(QSize frameSize, double seconds) const override;
    void paint(QPainter& painter, QSize frameSize, double seconds) const override;
    const std::vector<CaptionLayer>& layers() const { return layers_; }

private:
    std::vector<CaptionLayer> layers_;
    QSizeF render_;
};

// The overlay of a track for a video composition of `render` size; none when the track shows nothing.
std::shared_ptr<const CaptionLayerOverlay> captionOverlay(const CaptionTrack& track, QSizeF render,
                                                           const std::optional<QColor>& brand);

} // namespace brimlark::captions
