#pragma once
// A tree of layers painted over every composed frame of a video composition:
// the framed look (background, shadow plate, the video on its rounded card)
// and burnt-in captions are built as such trees and handed to the renderer
// through `VideoComposition::overlay`.
//
// Geometry is in points of the render size with the origin at the
// bottom-left and y growing upwards, the space the frame and caption layouts
// are worked out in; the painter converts once. A layer's frame is in its
// parent's space; its sublayers lie in its own bounds (0, 0, width, height).
// Times are movie seconds: a key-framed property takes its key values only
// between its first and last key (or after it, when held), the layer's own
// value elsewhere, so a caption whose opacity is 0 shows only while its
// animation runs.
//
// A tree is built once, then only read: `LayerTreePainter` keeps whatever
// does not change over the movie (the layers below the first moving one, each
// layer's shadow, its rounded-corner mask) for the export it serves, while it
// is shown.

#include "platform/foundation/Geometry.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace brimlark {

enum class LayerProperty {
    opacity,       // 0…1, multiplies the layer and its sublayers
    scale,         // uniform, about the layer's centre
    translationX,  // points, after the scale
    translationY,  // points, upwards
};

struct LayerKeyFrame {
    double seconds = 0;  // movie time
    double value = 0;
    bool operator==(const LayerKeyFrame&) const = default;
};

// One property's key frames, linear between neighbours.
struct LayerAnimation {
    LayerProperty property = LayerProperty::opacity;
    std::vector<LayerKeyFrame> keys;  // ascending times
    bool holdsAfter = false;          // the last value stays after the last key

    // Key frames at `begin` + fraction × `duration` (fractions 0…1, as many
    // as values).
    static LayerAnimation over(LayerProperty property, double begin, double duration,
                               const std::vector<double>& fractions, const std::vector<double>& values,
                               bool holdsAfter = false);
    // The value at a movie time; none where the layer's own value shows.
    std::optional<double> valueAt(double seconds) const;
    bool operator==(const LayerAnimation&) const = default;
};

// A vertical or slanted colour ramp; points in unit coordinates of the layer,
// y upwards: the default runs from `start` at the top to `end` at the bottom.
struct LayerGradient {
    QColor start;
    QColor end;
    QPointF startPoint{0.5, 1};
    QPointF endPoint{0.5, 0};
    bool operator==(const LayerGradient&) const = default;
};

// The soft shadow the layer's own picture (background and contents) casts.
struct LayerShadow {
    QColor color = Qt::black;
    double opacity = 0;
    double radius = 3;         // blur in points; spreads like a Gaussian of sigma radius / 2
    QPointF offset{0, -3};     // points, y upwards
    bool operator==(const LayerShadow&) const = default;
};

// A layer's picture drawn only once a painter shows it, for trees holding more pictures than
// memory should (a long caption track has one or more per caption): a painter keeps the pictures
// of the layers it showed last and a few more, and draws again one it let go.
struct LayerDrawing {
    QSize pixels;                         // the picture's size
    std::function<void(QPainter&)> draw;  // paints the picture over a clear one of that size
    // A new premultiplied ARGB picture, `draw` painted over transparent.
    QImage render() const;
};

enum class ContentsGravity {
    resize,            // stretched to the bounds
    resizeAspectFill,  // covers the bounds keeping its shape, the overflow cut off evenly
};

struct Layer {
    Rect frame;  // in the parent's space

    // What the layer shows, above its background: an image, or the composed
    // video frame; `contentsRect` picks the part shown, in unit coordinates of
    // the image with the origin at its top-left.
    QImage contents;
    std::shared_ptr<const LayerDrawing> drawing;  // drawn when shown, in place of `contents`
    bool showsVideo = false;
    QRectF contentsRect{0, 0, 1, 1};
    ContentsGravity gravity = ContentsGravity::resize;

    std::optional<QColor> backgroundColor;
    std::optional<LayerGradient> gradient;  // drawn instead of the colour
    double cornerRadius = 0;                // rounds the background, and the clip
    bool clipsToBounds = false;             // contents and sublayers cut to the (rounded) bounds
    std::optional<LayerShadow> shadow;

    double opacity = 1;
    double scale = 1;
    QPointF translation;  // points, y upwards
    std::vector<LayerAnimation> animations;

    std::vector<Layer> sublayers;  // bottom first

    // Adds a sublayer above the others; the reference lives until the next add.
    Layer& add(Layer sublayer);
    // Whether nothing in this subtree changes with time: no animation, no video.
    bool isStatic() const;
    // A property's value at a movie time: its animation's, else the layer's own.
    double valueAt(LayerProperty property, double seconds) const;
    // Appends to `into` what decides how the subtree is painted at `seconds`, video aside: two
    // times that append the same values paint it alike (a layer too faint to draw counts as absent).
    void appendLookAt(double seconds, std::vector<double>& into) const;
};

// What a painter's picture starts from: black, or clear (to be laid over a picture later).
enum class LayerBackdrop { black, clear };

// Paints one tree over composed frames. Holds caches; one painter per export
// or player, used from one thread at a time. What it keeps for layers (drawn
// pictures, shadows, masks) is what the latest frame showed and a few more, so
// its memory follows what shows at once, not the size of the tree.
class LayerTreePainter {
public:
    explicit LayerTreePainter(std::shared_ptr<const Layer> root, LayerBackdrop backdrop = LayerBackdrop::black);
    ~LayerTreePainter();
    LayerTreePainter(const LayerTreePainter&) = delete;
    LayerTreePainter& operator=(const LayerTreePainter&) = delete;

    // The tree at movie time `seconds`, over the backdrop, at the root's frame
    // size (premultiplied ARGB), with `video` as what the video layers show.
    QImage paint(const QImage& video, double seconds);

    // How many layer drawings' pictures the painter holds now.
    std::size_t heldDrawings() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brimlark
