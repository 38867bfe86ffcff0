#include "CaptionLayers.h"

#include "CaptionGeometry.h"
#include "CaptionText.h"
#include "app/composition/GaussianBlur.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>

namespace brimlark::captions {

// ---- Animations

double KeyFrameAnimation::valueAt(double seconds) const {
    if (values.empty()) return 0;
    if (values.size() == 1 || !(durationSeconds > 0)) return seconds < beginSeconds ? values.front() : values.back();
    const double t = (seconds - beginSeconds) / durationSeconds;
    if (!(t > keyTimes.front())) return values.front();
    for (std::size_t i = 1; i < values.size() && i < keyTimes.size(); ++i) {
        if (t <= keyTimes[i]) {
            const double span = keyTimes[i] - keyTimes[i - 1];
            const double f = span > 0 ? (t - keyTimes[i - 1]) / span : 1;
            return values[i - 1] + (values[i] - values[i - 1]) * f;
        }
    }
    return values.back();
}

const KeyFrameAnimation* CaptionLayer::animation(const std::string& key) const {
    for (const KeyFrameAnimation& a : animations)
        if (a.key == key) return &a;
    return nullptr;
}

namespace {

double animated(const CaptionLayer& layer, AnimatedProperty property, double resting, double seconds) {
    double value = resting;
    for (const KeyFrameAnimation& a : layer.animations)
        if (a.property == property) value = a.valueAt(seconds);
    return value;
}

KeyFrameAnimation keyFrames(std::string key, AnimatedProperty property, std::vector<double> values,
                            std::vector<double> keyTimes, double begin, double duration) {
    return {std::move(key), property, std::move(values), std::move(keyTimes), begin, duration};
}

KeyFrameAnimation fromTo(std::string key, AnimatedProperty property, double from, double to, double begin,
                         double duration) {
    return keyFrames(std::move(key), property, {from, to}, {0, 1}, begin, duration);
}

} // namespace

double CaptionLayer::opacityAt(double seconds) const {
    return animated(*this, AnimatedProperty::opacity, restingOpacity, seconds);
}
double CaptionLayer::scaleAt(double seconds) const { return animated(*this, AnimatedProperty::scale, 1, seconds); }
double CaptionLayer::translationYAt(double seconds) const {
    return animated(*this, AnimatedProperty::translationY, 0, seconds);
}

namespace {

// ---- Rasterising

constexpr double kRasterScale = 2;

// Draws into an image the part of a layer whose frame lies at `absolute` (y upwards) that falls
// inside the render, at twice its size but never larger than the render; `draw` paints in the
// layer's own top-left coordinates. Sets the layer's contents, its rect and its copy at size.
void rasterise(CaptionLayer& layer, QRectF absolute, QSizeF render, const std::function<void(QPainter&)>& draw) {
    const QRectF inside = absolute & QRectF(QPointF(0, 0), render);
    if (!(inside.width() >= 1) || !(inside.height() >= 1)) return;
    // The visible part in the layer's top-left coordinates.
    const QRectF part(inside.left() - absolute.left(), absolute.top() + absolute.height() - inside.bottom(),
                      inside.width(), inside.height());
    const double scale = std::min({kRasterScale, render.width() / part.width(), render.height() / part.height()});
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(part.width() * scale))),
                       std::max(1, static_cast<int>(std::ceil(part.height() * scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.scale(scale, scale);
        painter.translate(-part.topLeft());
        painter.setClipRect(part);
        draw(painter);
    }
    layer.contents = image;
    layer.contentsRect = part;
    const QSize atSize(std::max(1, static_cast<int>(std::lround(part.width()))),
                       std::max(1, static_cast<int>(std::lround(part.height()))));
    layer.contentsAtSize = image.scaled(atSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The shadow under the lit look: black at 0.9 blurred by the radius, at its own size, made from the
// part of the layer that was rasterised (inside the frame), so it is never larger than that.
void makeShadow(CaptionLayer& layer, double radius) {
    layer.shadowRadius = radius;
    const CaptionLayer* shown = &layer;
    // The lit copy of a karaoke word is its last sublayer, whose frame is the container's bounds.
    if (layer.contents.isNull() && !layer.sublayers.empty()) shown = &layer.sublayers.back();
    if (shown->contentsAtSize.isNull()) return;
    const int margin = static_cast<int>(std::ceil(radius * 1.5)) + 1;
    const CoveragePlane blurred = gaussianBlur(coverageOf(shown->contentsAtSize, 0.9f), radius / 2, margin);
    layer.shadow = tintedImage(blurred, Qt::black);
    layer.shadowRect = QRectF(shown->contentsRect.left() - margin, shown->contentsRect.top() - margin,
                              shown->contentsRect.width() + 2 * margin, shown->contentsRect.height() + 2 * margin);
}

std::vector<TextRun> sentenceRuns(const CaptionSegment& segment, CaptionStylePreset preset, double fontSize) {
    const std::vector<std::string> tokens = captionTextTokens(segment.text);
    QColor outline(Qt::black);
    outline.setAlphaF(preset == CaptionStylePreset::clean ? 0.32f : 0.55f);
    std::vector<TextRun> runs;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        TextRun run;
        run.text = QString::fromStdString(tokens[i] + (i + 1 < tokens.size() ? " " : ""));
        run.fontSize = preset == CaptionStylePreset::punchy && isEmphasized(segment, tokens[i]) ? fontSize * 1.06
                                                                                                  : fontSize;
        run.weight = layerTextWeight(preset);
        run.outline = outline;
        runs.push_back(std::move(run));
    }
    return runs;
}

// One word of one colour, no outline, centred in a box of `size`.
void drawWord(QPainter& painter, const QString& text, double fontSize, QFont::Weight weight, QColor color,
              QSizeF size) {
    const std::vector<TextRun> runs{{text, fontSize, weight, color, std::nullopt}};
    TextLayout layout = layoutText(runs, size.width(), size.height());
    // One line, centred vertically as well.
    const double shift = (size.height() - layout.size.height()) / 2;
    for (auto& placed : layout.placed) placed.baseline.ry() += shift;
    drawText(painter, runs, layout);
}

std::vector<double> wordWidths(const std::vector<CaptionWord>& words, double fontSize, QFont::Weight weight) {
    std::vector<double> widths;
    for (const CaptionWord& word : words) widths.push_back(textWidth(QString::fromStdString(word.text), fontSize, weight));
    return widths;
}

} // namespace

// ---- Builders

CaptionLayer sentenceLayer(const CaptionSegment& segment, CaptionStylePreset preset, QSizeF render,
                           double fontScale) {
    const double F = layerFontSize(preset, render, fontScale);
    CaptionLayer layer;
    layer.frame = sentenceBox(preset, render, F, segment.position);
    const std::vector<TextRun> runs = sentenceRuns(segment, preset, F);
    if (!runs.empty()) {
        const QSizeF box = layer.frame.size();
        rasterise(layer, layer.frame, render, [&](QPainter& painter) {
            drawText(painter, runs, layoutText(runs, box.width(), box.height()));
        });
    }
    const double D = std::max(segment.endTime - segment.startTime, kSentenceMinimumSeconds);
    layer.animations.push_back(keyFrames("captionOpacity", AnimatedProperty::opacity, {0, 1, 1, 0},
                                         {0, 0.16, 0.86, 1}, segment.startTime, D));
    switch (preset) {
    case CaptionStylePreset::clean:
    case CaptionStylePreset::elegant:
        layer.animations.push_back(
            fromTo("captionDrift", AnimatedProperty::translationY, -8, 0, segment.startTime, std::min(D, 0.38)));
        break;
    case CaptionStylePreset::social:
        layer.animations.push_back(keyFrames("captionScale", AnimatedProperty::scale, {0.96, 1.0}, {0, 1},
                                             segment.startTime, std::min(D, 0.42)));
        break;
    case CaptionStylePreset::punchy:
        layer.animations.push_back(keyFrames("captionScale", AnimatedProperty::scale, {0.92, 1.06, 1.0},
                                             {0, 0.55, 1}, segment.startTime, std::min(D, 0.42)));
        break;
    case CaptionStylePreset::boxed: break;
    }
    return layer;
}

std::vector<CaptionLayer> wordByWordLayers(const CaptionSegment& segment, const std::vector<CaptionWord>& words,
                                           CaptionStylePreset preset, QSizeF render, double fontScale) {
    const double F = layerFontSize(preset, render, fontScale);
    const QFont::Weight weight = layerTextWeight(preset);
    const double LH = 1.32 * F, SR = std::max(0.05 * F, 1.5);
    const double B = layerBottomOffset(segment.position, render.height());
    const std::vector<double> widths = wordWidths(words, F, weight);
    const std::vector<WordSpan> spans = wordByWordSpans(segment, words);
    std::vector<CaptionLayer> layers;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double w = std::max(widths[i], F);
        CaptionLayer layer;
        layer.frame = QRectF(render.width() / 2 - w / 2, B, w, LH);
        const QString text = QString::fromStdString(words[i].text);
        rasterise(layer, layer.frame, render,
                  [&](QPainter& painter) { drawWord(painter, text, F, weight, Qt::white, QSizeF(w, LH)); });
        makeShadow(layer, SR);
        const WordSpan& span = spans[i];
        layer.animations.push_back(keyFrames("op", AnimatedProperty::opacity, {0, 1, 1, 0},
                                             {0, span.fade, 1 - span.fade, 1}, span.start, span.duration));
        layer.animations.push_back(keyFrames("pop", AnimatedProperty::scale, {0.86, 1.16, 1.0}, {0, 0.5, 1},
                                             span.start, std::min(span.duration, 0.22)));
        layers.push_back(std::move(layer));
    }
    return layers;
}

namespace {

std::vector<CaptionLayer> karaokeLayers(const CaptionSegment& segment, const std::vector<CaptionWord>& words,
                                        CaptionStylePreset preset, QSizeF render, double fontScale) {
    const double F = layerFontSize(preset, render, fontScale);
    const QFont::Weight weight = layerTextWeight(preset);
    const double S = textWidth(QStringLiteral(" "), F, weight);
    const double L = render.width() * layerLook(preset).karaokeLineFraction;
    const double LH = 1.32 * F, SR = std::max(0.05 * F, 1.5);
    const double B = layerBottomOffset(segment.position, render.height());
    const std::vector<PlacedWord> placed = karaokePlacement(wordWidths(words, F, weight), S, L, render.width(), B, LH);
    const double D = std::max(segment.endTime - segment.startTime, kSentenceMinimumSeconds);
    const double lead = std::min(0.16 / D, 0.3);
    std::vector<CaptionLayer> containers;
    for (const PlacedWord& word : placed) {
        CaptionLayer container;
        container.frame = word.rect;
        const QString text = QString::fromStdString(words[word.index].text);
        const QSizeF size = word.rect.size();
        QColor dimColor(Qt::white);
        dimColor.setAlphaF(0.55f);
        CaptionLayer dim, lit;
        dim.frame = lit.frame = QRectF(QPointF(0, 0), size);
        dim.restingOpacity = 1;
        dim.contentsAlpha = 0.55;
        rasterise(dim, word.rect, render,
                  [&](QPainter& painter) { drawWord(painter, text, F, weight, dimColor, size); });
        rasterise(lit, word.rect, render,
                  [&](QPainter& painter) { drawWord(painter, text, F, weight, Qt::white, size); });
        lit.animations.push_back(
            fromTo("toActive", AnimatedProperty::opacity, 0, 1, words[word.index].startTime, 0.08));
        container.sublayers = {std::move(dim), std::move(lit)};
        makeShadow(container, SR);
        container.animations.push_back(keyFrames("op", AnimatedProperty::opacity, {0, 1, 1, 0}, {0, lead, 0.9, 1},
                                                 segment.startTime, D));
        containers.push_back(std::move(container));
    }
    return containers;
}

} // namespace

std::vector<CaptionLayer> wordLayers(const CaptionSegment& segment, CaptionDisplayMode mode, CaptionStylePreset preset,
                                     QSizeF render, double fontScale) {
    const std::vector<CaptionWord> words = segment.displayWords();
    if (words.empty()) return {sentenceLayer(segment, preset, render, fontScale)};
    if (mode == CaptionDisplayMode::wordByWord) return wordByWordLayers(segment, words, preset, render, fontScale);
    return karaokeLayers(segment, words, preset, render, fontScale);
}

std::vector<CaptionLayer> boxedLayers(const CaptionSegment& segment, CaptionDisplayMode mode, CaptionStylePreset,
                                      QSizeF render, double fontScale, const std::optional<QColor>& brand) {
    const double F = layerFontSize(CaptionStylePreset::boxed, render, fontScale);
    const QFont::Weight weight = QFont::DemiBold;
    const FontLines lines = fontLines(F, weight);
    const BoxedMeasures m = boxedMeasures(F, lines.ascent, lines.descent);
    const double B = layerBottomOffset(segment.position, render.height());
    const QColor textColor = boxedTextColor(brand);
    std::vector<CaptionLayer> containers;
    for (const BoxedUnit& unit : boxedUnits(segment, mode)) {
        const QString text = QString::fromStdString(unit.text);
        const double TW = std::ceil(textWidth(text, F, weight));
        const double BW = TW + 2 * m.horizontalPadding;
        CaptionLayer container;
        container.frame = QRectF((render.width() - BW) / 2, B, BW, m.boxHeight);
        CaptionLayer box, label;
        box.frame = QRectF(0, 0, BW, m.boxHeight);
        box.restingOpacity = 1;
        box.background = boxedBoxColor(brand);
        box.cornerRadius = m.cornerRadius;
        label.frame = QRectF(m.horizontalPadding, (m.boxHeight - m.textHeight) / 2, TW, m.textHeight);
        label.restingOpacity = 1;
        if (TW >= 1 && !unit.text.empty()) {
            const QSizeF size = label.frame.size();
            rasterise(label, label.frame.translated(container.frame.topLeft()), render,
                      [&](QPainter& painter) { drawWord(painter, text, F, weight, textColor, size); });
        }
        container.sublayers = {std::move(box), std::move(label)};
        const double d = std::max(unit.end - unit.start, kBoxMinimumSeconds);
        const double f = std::min(0.06 / d, 0.25);
        container.animations.push_back(
            keyFrames("op", AnimatedProperty::opacity, {0, 1, 1, 0}, {0, f, 1 - f, 1}, unit.start, d));
        containers.push_back(std::move(container));
    }
    return containers;
}

std::vector<CaptionLayer> trackLayers(const CaptionTrack& track, QSizeF render, const std::optional<QColor>& brand) {
    if (!track.enabled || track.segments.empty()) return {};
    if (!std::isfinite(render.width()) || !std::isfinite(render.height()) || !(render.width() >= 1) ||
        !(render.height() >= 1))
        return {};
    const double scale = clampedFontScale(track.fontScale);
    const CaptionDisplayMode mode = track.displayMode.value_or(CaptionDisplayMode::sentence);
    std::vector<CaptionLayer> layers;
    for (const CaptionSegment& segment : track.segments) {
        std::vector<CaptionLayer> more;
        if (track.stylePreset == CaptionStylePreset::boxed)
            more = boxedLayers(segment, mode, track.stylePreset, render, scale, brand);
        else if (mode == CaptionDisplayMode::sentence)
            more.push_back(sentenceLayer(segment, track.stylePreset, render, scale));
        else
            more = wordLayers(segment, mode, track.stylePreset, render, scale);
        for (CaptionLayer& layer : more) layers.push_back(std::move(layer));
    }
    return layers;
}

// ---- Drawing

namespace {

// A layer's frame in the frame's top-left pixels, within a parent whose top-left rect is `parent`.
QRectF topLeftRect(const CaptionLayer& layer, const QRectF& parent) {
    return QRectF(parent.left() + layer.frame.left(), parent.bottom() - layer.frame.bottom(), layer.frame.width(),
                  layer.frame.height());
}

// The largest scale any animation of the layer reaches, for the covered rect.
double largestScale(const CaptionLayer& layer) {
    double scale = 1;
    for (const KeyFrameAnimation& a : layer.animations)
        if (a.property == AnimatedProperty::scale)
            for (double v : a.values) scale = std::max(scale, v);
    return scale;
}

void paintLayer(QPainter& painter, const CaptionLayer& layer, const QRectF& parent, double opacity, double seconds,
                bool top) {
    const double alpha = opacity * layer.opacityAt(seconds);
    if (!(alpha > 0)) return;
    const QRectF rect = topLeftRect(layer, parent);
    painter.save();
    const double scale = layer.scaleAt(seconds), lift = layer.translationYAt(seconds);
    const bool moved = scale != 1 || lift != 0;
    if (moved) {
        painter.translate(rect.center());
        painter.scale(scale, scale);
        painter.translate(-rect.center());
        painter.translate(0, -lift);
    }
    if (top && !layer.shadow.isNull()) {
        double shown = layer.contents.isNull() ? 0 : layer.contentsAlpha;
        for (const CaptionLayer& sub : layer.sublayers)
            if (!sub.contents.isNull()) shown = std::max(shown, sub.opacityAt(seconds) * sub.contentsAlpha);
        painter.setOpacity(alpha * std::clamp(shown, 0.0, 1.0));
        painter.drawImage(layer.shadowRect.translated(rect.topLeft()), layer.shadow);
    }
    painter.setOpacity(alpha);
    if (layer.background) {
        QPainterPath path;
        path.addRoundedRect(rect, layer.cornerRadius, layer.cornerRadius);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, *layer.background);
    }
    if (!layer.contents.isNull()) {
        const QRectF target = layer.contentsRect.translated(rect.topLeft());
        // At rest the copy at size is placed on the nearest whole pixel (half a pixel at most away):
        // a plain copy instead of a resampling of the double-size image on every frame.
        const QPointF corner(std::round(target.left()), std::round(target.top()));
        if (!moved && layer.contentsAtSize.size() == target.size().toSize()) {
            painter.drawImage(corner, layer.contentsAtSize);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, layer.contents);
        }
    }
    for (const CaptionLayer& sub : layer.sublayers) paintLayer(painter, sub, rect, alpha, seconds, false);
    painter.restore();
}

} // namespace

CaptionLayerOverlay::CaptionLayerOverlay(std::vector<CaptionLayer> layers, QSizeF render)
    : layers_(std::move(layers)), render_(render) {}

QRect CaptionLayerOverlay::coveredRect(QSize frameSize, double seconds) const {
    const QRectF frame(QPointF(0, 0), QSizeF(frameSize));
    QRectF covered;
    for (const CaptionLayer& layer : layers_) {
        if (!(layer.opacityAt(seconds) > 0)) continue;
        QRectF rect = topLeftRect(layer, frame);
        const double grow = largestScale(layer);
        const double margin = (grow - 1) / 2 * std::max(rect.width(), rect.height()) + 10;
        rect.adjust(-margin, -margin, margin, margin);
        if (!layer.shadow.isNull()) rect |= layer.shadowRect.translated(topLeftRect(layer, frame).topLeft());
        covered |= rect;
    }
    return covered.toAlignedRect() & QRect(QPoint(0, 0), frameSize);
}

void CaptionLayerOverlay::paint(QPainter& painter, QSize frameSize, double seconds) const {
    painter.save();
    // Layers are laid out for the render size; a frame of another size gets them scaled.
    if (render_.width() > 0 && render_.height() > 0 && QSizeF(frameSize) != render_)
        painter.scale(frameSize.width() / render_.width(), frameSize.height() / render_.height());
    const QRectF space(QPointF(0, 0), render_);
    for (const CaptionLayer& layer : layers_) paintLayer(painter, layer, space, 1, seconds, true);
    painter.restore();
}

std::shared_ptr<const CaptionLayerOverlay> captionOverlay(const CaptionTrack& track, QSizeF render,
                                                           const std::optional<QColor>& brand) {
    std::vector<CaptionLayer> layers = trackLayers(track, render, brand);
    if (layers.empty()) return nullptr;
    return std::make_shared<CaptionLayerOverlay>(std::move(layers), render);
}

} // namespace brimlark::captions
