#include "Layer.h"

#include "GaussianBlur.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace brimlark {

LayerAnimation LayerAnimation::over(LayerProperty property, double begin, double duration,
                                    const std::vector<double>& fractions, const std::vector<double>& values,
                                    bool holdsAfter) {
    LayerAnimation animation{.property = property, .holdsAfter = holdsAfter};
    const size_t count = std::min(fractions.size(), values.size());
    for (size_t i = 0; i < count; ++i) animation.keys.push_back({begin + fractions[i] * duration, values[i]});
    return animation;
}

std::optional<double> LayerAnimation::valueAt(double seconds) const {
    if (keys.empty() || !std::isfinite(seconds) || seconds < keys.front().seconds) return std::nullopt;
    if (seconds > keys.back().seconds) return holdsAfter ? std::optional(keys.back().value) : std::nullopt;
    // The last key at or before the time; past it, the way to the next one.
    size_t i = 0;
    while (i + 1 < keys.size() && keys[i + 1].seconds <= seconds) ++i;
    if (i + 1 == keys.size()) return keys[i].value;
    const LayerKeyFrame& a = keys[i];
    const LayerKeyFrame& b = keys[i + 1];
    const double span = b.seconds - a.seconds;
    return span > 0 ? a.value + (b.value - a.value) * (seconds - a.seconds) / span : b.value;
}

Layer& Layer::add(Layer sublayer) {
    sublayers.push_back(std::move(sublayer));
    return sublayers.back();
}

bool Layer::isStatic() const {
    return animations.empty() && !showsVideo &&
           std::all_of(sublayers.begin(), sublayers.end(), [](const Layer& layer) { return layer.isStatic(); });
}

QImage LayerDrawing::render() const {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (draw) {
        QPainter painter(&image);
        draw(painter);
    }
    return image;
}

double Layer::valueAt(LayerProperty property, double seconds) const {
    for (const LayerAnimation& animation : animations)
        if (animation.property == property)
            if (const auto value = animation.valueAt(seconds)) return *value;
    switch (property) {
    case LayerProperty::opacity: return opacity;
    case LayerProperty::scale: return scale;
    case LayerProperty::translationX: return translation.x();
    case LayerProperty::translationY: return translation.y();
    }
    return 0;
}

namespace {

// Below this a layer is not drawn at all (a 255th of full strength).
constexpr double kInvisible = 1.0 / 512;
// Sides beyond this are not drawn into images of their own.
constexpr double kMaxSide = 16384;
// What a painter keeps beyond what the latest frame used, for a layer that shows again (a seek
// back, a word lit after its dim copy): a few drawn pictures, more of the small shadows and masks.
constexpr std::size_t kSpareDrawings = 8;
constexpr std::size_t kSpareCached = 32;

// Drops the entries the latest paint did not use, all but the `spare` used most recently.
template <class Map>
void forgetUnused(Map& map, std::uint64_t latest, std::size_t spare) {
    std::vector<typename Map::iterator> unused;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it->second.used != latest) unused.push_back(it);
    if (unused.size() <= spare) return;
    std::sort(unused.begin(), unused.end(), [](const auto& a, const auto& b) { return a->second.used > b->second.used; });
    for (std::size_t i = spare; i < unused.size(); ++i) map.erase(unused[i]);
}

int pixels(double points) {
    if (!std::isfinite(points) || points < 1) return 1;
    return static_cast<int>(std::ceil(std::min(points, kMaxSide)));
}

QImage clearImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QPainterPath boundsPath(double width, double height, double radius) {
    QPainterPath path;
    if (radius > 0) path.addRoundedRect(QRectF(0, 0, width, height), radius, radius);
    else path.addRect(QRectF(0, 0, width, height));
    return path;
}

QBrush backgroundBrush(const Layer& layer, double width, double height) {
    if (layer.gradient) {
        // Unit points, y upwards, to the painter's pixels, y downwards.
        auto at = [&](QPointF unit) { return QPointF(unit.x() * width, (1 - unit.y()) * height); };
        QLinearGradient ramp(at(layer.gradient->startPoint), at(layer.gradient->endPoint));
        ramp.setColorAt(0, layer.gradient->start);
        ramp.setColorAt(1, layer.gradient->end);
        return QBrush(ramp);
    }
    return layer.backgroundColor ? QBrush(*layer.backgroundColor) : QBrush();
}

// Where the contents go inside the bounds by gravity, and which part of the image.
void drawContents(QPainter& painter, const QImage& image, const Layer& layer, double width, double height) {
    if (image.isNull()) return;
    const QRectF unit = layer.contentsRect;
    QRectF source(unit.x() * image.width(), unit.y() * image.height(), unit.width() * image.width(),
                  unit.height() * image.height());
    source = source.intersected(QRectF(0, 0, image.width(), image.height()));
    if (source.isEmpty()) return;
    QRectF target(0, 0, width, height);
    if (layer.gravity == ContentsGravity::resizeAspectFill) {
        const double s = std::max(width / source.width(), height / source.height());
        QRectF covered(0, 0, source.width() * s, source.height() * s);
        covered.moveCenter(target.center());
        painter.save();
        painter.setClipRect(target, Qt::IntersectClip);
        painter.drawImage(covered, image, source);
        painter.restore();
        return;
    }
    painter.drawImage(target, image, source);
}

} // namespace

void Layer::appendLookAt(double seconds, std::vector<double>& into) const {
    // As the painter decides: too faint, nothing of the subtree is drawn.
    const double shown = std::clamp(valueAt(LayerProperty::opacity, seconds), 0.0, 1.0);
    if (!(shown > kInvisible)) {
        into.push_back(-1);
        return;
    }
    into.push_back(shown);
    for (const LayerProperty property : {LayerProperty::scale, LayerProperty::translationX, LayerProperty::translationY})
        into.push_back(valueAt(property, seconds));
    for (const Layer& sublayer : sublayers) sublayer.appendLookAt(seconds, into);
}

struct LayerTreePainter::Impl {
    std::shared_ptr<const Layer> root;
    LayerBackdrop backdrop = LayerBackdrop::black;
    QImage base;             // the backdrop, the root's own picture and its static sublayers from the bottom
    size_t baseLayers = 0;   // how many sublayers the base holds
    bool baseReady = false;

    std::uint64_t paints = 0;  // the paint in progress, counted from 1

    struct Cached {
        QImage shadow;          // tinted, blurred; drawn at `shadowOrigin` in the layer's pixels
        QPointF shadowOrigin;
        QImage mask;            // the rounded bounds' coverage
        std::uint64_t used = 0; // the latest paint that used it
    };
    std::unordered_map<const Layer*, Cached> cache;

    struct Drawn {
        QImage picture;
        std::uint64_t used = 0;
    };
    std::unordered_map<const LayerDrawing*, Drawn> drawn;

    Cached& cachedFor(const Layer& layer) {
        Cached& entry = cache[&layer];
        entry.used = paints;
        return entry;
    }

    // The layer's picture: its contents, or its drawing's, drawn now if not held.
    const QImage& contentsOf(const Layer& layer) {
        if (!layer.drawing) return layer.contents;
        Drawn& entry = drawn[layer.drawing.get()];
        if (entry.picture.isNull()) entry.picture = layer.drawing->render();
        entry.used = paints;
        return entry.picture;
    }

    int width() const { return pixels(root->frame.width); }
    int height() const { return pixels(root->frame.height); }

    // Whether the root draws the same on every frame, so its static sublayers can be kept.
    bool rootIsPlain() const {
        const Layer& r = *root;
        return r.animations.empty() && r.opacity >= 1 && r.scale == 1 && r.translation.isNull() && !r.shadow &&
               !r.showsVideo && !(r.clipsToBounds && r.cornerRadius > 0);
    }

    const QImage& maskOf(const Layer& layer, double width, double height) {
        Cached& entry = cachedFor(layer);
        if (entry.mask.isNull()) {
            entry.mask = clearImage(pixels(width), pixels(height));
            QPainter painter(&entry.mask);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(boundsPath(width, height, layer.cornerRadius), Qt::white);
        }
        return entry.mask;
    }

    // The layer's own picture (background and contents, no sublayers) as it
    // casts a shadow; video counts as opaque over the bounds.
    const Cached& shadowOf(const Layer& layer, double width, double height) {
        Cached& entry = cachedFor(layer);
        if (!entry.shadow.isNull() || !layer.shadow) return entry;
        QImage own = clearImage(pixels(width), pixels(height));
        {
            QPainter painter(&own);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            const QPainterPath path = boundsPath(width, height, layer.cornerRadius);
            if (layer.gradient || layer.backgroundColor) painter.fillPath(path, backgroundBrush(layer, width, height));
            if (layer.showsVideo) painter.fillPath(path, Qt::black);
            else drawContents(painter, contentsOf(layer), layer, width, height);
        }
        const LayerShadow& shadow = *layer.shadow;
        const double sigma = std::clamp(shadow.radius, 0.0, 512.0) / 2;
        const int margin = static_cast<int>(std::ceil(3 * sigma));
        entry.shadow = tintedImage(
            gaussianBlur(coverageOf(own, static_cast<float>(std::clamp(shadow.opacity, 0.0, 1.0))), sigma, margin),
            shadow.color);
        entry.shadowOrigin = QPointF(shadow.offset.x() - margin, -shadow.offset.y() - margin);
        return entry;
    }

    // The layer's background, contents and sublayers in its own pixels.
    void paintBody(QPainter& painter, const Layer& layer, double width, double height, double seconds,
                   const QImage& video) {
        if (layer.gradient || layer.backgroundColor) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, layer.cornerRadius > 0);
            painter.fillPath(boundsPath(width, height, layer.cornerRadius), backgroundBrush(layer, width, height));
            painter.restore();
        }
        painter.save();
        if (layer.clipsToBounds) painter.setClipRect(QRectF(0, 0, width, height), Qt::IntersectClip);
        drawContents(painter, layer.showsVideo ? video : contentsOf(layer), layer, width, height);
        for (const Layer& sublayer : layer.sublayers) paintLayer(painter, sublayer, height, seconds, video);
        painter.restore();
    }

    // `atOrigin`: the root, drawn at the image's corner wherever its frame says.
    void paintLayer(QPainter& painter, const Layer& layer, double parentHeight, double seconds, const QImage& video,
                    bool atOrigin = false) {
        const double opacity = std::clamp(layer.valueAt(LayerProperty::opacity, seconds), 0.0, 1.0);
        if (!(opacity > kInvisible)) return;
        Rect frame = layer.frame.standardized();
        if (atOrigin) frame.x = frame.y = 0;
        const double width = frame.width, height = frame.height;
        if (!(width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide)) return;
        const double scale = layer.valueAt(LayerProperty::scale, seconds);
        const double tx = layer.valueAt(LayerProperty::translationX, seconds);
        const double ty = layer.valueAt(LayerProperty::translationY, seconds);
        if (!std::isfinite(scale) || !std::isfinite(tx) || !std::isfinite(ty) || scale <= 0) return;

        painter.save();
        painter.translate(frame.minX() + tx, parentHeight - frame.maxY() - ty);
        if (scale != 1) {
            painter.translate(width / 2, height / 2);
            painter.scale(scale, scale);
            painter.translate(-width / 2, -height / 2);
        }
        painter.setOpacity(painter.opacity() * opacity);
        if (layer.shadow && layer.shadow->opacity > 0) {
            const Cached& cached = shadowOf(layer, width, height);
            painter.drawImage(cached.shadowOrigin, cached.shadow);
        }
        const bool rounded = layer.clipsToBounds && layer.cornerRadius > 0;
        if (rounded || (opacity < 1 && !layer.sublayers.empty())) {
            // Drawn apart and then as one: a rounded clip with soft edges, and
            // one opacity for the whole group rather than for each piece.
            QImage group = clearImage(pixels(width), pixels(height));
            {
                QPainter inner(&group);
                inner.setRenderHints(painter.renderHints());
                paintBody(inner, layer, width, height, seconds, video);
                if (rounded) {
                    inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                    inner.drawImage(0, 0, maskOf(layer, width, height));
                }
            }
            painter.drawImage(QPointF(0, 0), group);
        } else {
            paintBody(painter, layer, width, height, seconds, video);
        }
        painter.restore();
    }

    void prepareBase() {
        baseReady = true;
        base = QImage(width(), height(), QImage::Format_ARGB32_Premultiplied);
        base.fill(backdrop == LayerBackdrop::clear ? Qt::transparent : Qt::black);
        if (!rootIsPlain()) return;
        const Layer& r = *root;
        while (baseLayers < r.sublayers.size() && r.sublayers[baseLayers].isStatic()) ++baseLayers;
        QPainter painter(&base);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const double w = r.frame.width, h = r.frame.height;
        if (r.gradient || r.backgroundColor) painter.fillPath(boundsPath(w, h, r.cornerRadius), backgroundBrush(r, w, h));
        if (r.clipsToBounds) painter.setClipRect(QRectF(0, 0, w, h));
        drawContents(painter, contentsOf(r), r, w, h);
        for (size_t i = 0; i < baseLayers; ++i) paintLayer(painter, r.sublayers[i], h, 0, QImage());
    }
};

LayerTreePainter::LayerTreePainter(std::shared_ptr<const Layer> root, LayerBackdrop backdrop)
    : impl_(std::make_unique<Impl>()) {
    impl_->root = root ? std::move(root) : std::make_shared<const Layer>();
    impl_->backdrop = backdrop;
}

LayerTreePainter::~LayerTreePainter() = default;

QImage LayerTreePainter::paint(const QImage& video, double seconds) {
    Impl& d = *impl_;
    ++d.paints;
    if (!d.baseReady) d.prepareBase();
    QImage out = d.base.copy();
    {
        QPainter painter(&out);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const Layer& r = *d.root;
        if (d.rootIsPlain()) {
            const double h = r.frame.height;
            if (r.clipsToBounds) painter.setClipRect(QRectF(0, 0, r.frame.width, h));
            for (size_t i = d.baseLayers; i < r.sublayers.size(); ++i)
                d.paintLayer(painter, r.sublayers[i], h, seconds, video);
        } else {
            // The whole tree every frame.
            d.paintLayer(painter, r, r.frame.height, seconds, video, true);
        }
    }
    forgetUnused(d.drawn, d.paints, kSpareDrawings);
    forgetUnused(d.cache, d.paints, kSpareCached);
    return out;
}

std::size_t LayerTreePainter::heldDrawings() const { return impl_->drawn.size(); }

} // namespace brimlark
