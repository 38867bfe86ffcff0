/*
 * Builds the tree of animated layers that puts a caption track over a movie. captionOverlay calls
 * trackLayers, which orders the segments, stretches short ones as far as shownEnd allows and hands
 * each to the builder for its style and mode. The builders take their numbers from the geometry
 * functions, let rasterise make the text pictures, and add key frames in movie time. Caption
 * layers rest at opacity 0 and appear only through their opacity key frames, which begin and end
 * at 0. Frames count y upwards while the painters count downwards, and rasterise converts between
 * the two.
 */
#include "CaptionLayers.h"

#include "CaptionGeometry.h"
#include "CaptionText.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

namespace brimlark::captions {

namespace {

// How long a caption is drawn: exactly its span (the track's layers first stretch a short one as
// far as the overlay shows it; a sliver for one of no length keeps its key frames apart).
double shownSeconds(const CaptionSegment& segment) { return std::max(segment.endTime - segment.startTime, 1e-3); }

constexpr double kRasterScale = 2;
constexpr double kShadowOpacity = 0.9;

Rect toRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Key frames at the movie's time, the first and last values holding before and after.
LayerAnimation keyFrames(LayerProperty property, double begin, double duration, std::vector<double> fractions,
                         std::vector<double> values) {
    return LayerAnimation::over(property, begin, duration, fractions, values, true);
}

// Gives the layer what `draw` paints in its own top-left coordinates, rasterised at twice the size
// (never more pixels than the render has) and only the part that falls inside the render: the layer's frame
// lies at `absolute` (y upwards). A layer partly outside shows that part on a sublayer of its own. The
// picture is drawn now, or kept as the drawing a painter makes it from (`draw` then outlives the call:
// it holds what it paints by value).
void rasterise(Layer& layer, const QRectF& absolute, QSizeF render, std::function<void(QPainter&)> draw,
               CaptionPictures pictures) {
    const QRectF inside = absolute & QRectF(QPointF(0, 0), render);
    // Written as a negated comparison so that a NaN size is turned away as well. The layer then
    // stays without a picture, but its frame and animations remain usable.
    if (!(inside.width() >= 1) || !(inside.height() >= 1)) return;
    // The visible part in the layer's top-left coordinates.
    const QRectF part(inside.left() - absolute.left(), absolute.bottom() - inside.bottom(), inside.width(),
                      inside.height());
    // Never more pixels than the frame has, however wide the part.
    const double scale =
        std::min(kRasterScale, std::sqrt(render.width() * render.height() / (part.width() * part.height())));
    // Rounding up keeps a fractional edge from being cut off, and the minimum of 1 avoids an empty
    // picture. A part of 800 × 100 in a 1920 × 1080 render is drawn at the full factor of 2,
    // whereas one that fills the render is drawn at 1.
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(part.width() * scale))),
                       std::max(1, static_cast<int>(std::ceil(part.height() * scale))));
    // The painter is scaled before it is moved, so the origin is in layer units and `draw` can go
    // on using the coordinates of the whole layer, even when only a part of it is kept.
    auto drawing = std::make_shared<LayerDrawing>(
        LayerDrawing{pixels, [scale, origin = part.topLeft(), draw = std::move(draw)](QPainter& painter) {
                         painter.scale(scale, scale);
                         painter.translate(-origin);
                         draw(painter);
                     }});
    // Hands the drawing over by move when it is kept for later, so this may run only once per
    // call, on either the layer or its sublayer.
    const auto give = [&](Layer& to) {
        if (pictures == CaptionPictures::drawnNow) to.contents = drawing->render();
        else to.drawing = std::move(drawing);
    };
    // Equal sizes mean that nothing was cut off, so the layer can carry the picture itself.
    if (part.size() == absolute.size()) {
        give(layer);
        return;
    }
    Layer shown;
    // Turns the part back to y upwards. A layer 100 high that starts 20 below the render has a
    // part with top 0 and height 80, and so the sublayer sits at y = 100 − 80 = 20.
    shown.frame = {part.left(), absolute.height() - part.bottom(), part.width(), part.height()};
    give(shown);
    layer.sublayers.push_back(std::move(shown));
}

void castShadow(Layer& layer, double radius) {
    layer.shadow = LayerShadow{.color = Qt::black, .opacity = kShadowOpacity, .radius = radius, .offset = {0, 0}};
}

std::vector<TextRun> sentenceRuns(const CaptionSegment& segment, CaptionStylePreset preset, double fontSize) {
    const std::vector<std::string> tokens = captionTextTokens(segment.text);
    QColor outline(Qt::black);
    // The outline's strength comes from the preset, so clean at 0.32 is fainter than the 0.55 of
    // the others.
    outline.setAlphaF(layerLook(preset).strokeAlpha);
    std::vector<TextRun> runs;
    // One run per token lets an emphasised word have its own size within the line: in punchy, 50
    // becomes 53. The blank belongs to the token before it and takes that token's size.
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
    // Half of the height left over goes on top of each baseline: a layout 58 high in a box of 66
    // moves by 4. This has to happen before drawText, which takes its places from the layout.
    const double shift = (size.height() - layout.size.height()) / 2;
    for (auto& placed : layout.placed) placed.baseline.ry() += shift;
    drawText(painter, runs, layout);
}

// The widths keep the order of the words, so an index from karaokePlacement fits both lists. Size
// and weight must be those used for drawing, or the words no longer fit their boxes.
std::vector<double> wordWidths(const std::vector<CaptionWord>& words, double fontSize, QFont::Weight weight) {
    std::vector<double> widths;
    for (const CaptionWord& word : words)
        widths.push_back(textWidth(QString::fromStdString(word.text), fontSize, weight));
    return widths;
}

std::vector<Layer> karaokeLayers(const CaptionSegment& segment, const std::vector<CaptionWord>& words,
                                 CaptionStylePreset preset, QSizeF render, double fontScale,
                                 CaptionPictures pictures) {
    const double F = layerFontSize(preset, render, fontScale);
    const QFont::Weight weight = layerTextWeight(preset);
    // Measured in the same font as the words, because karaokePlacement uses it both for wrapping
    // and for the gaps.
    const double S = textWidth(QStringLiteral(" "), F, weight);
    const double L = render.width() * layerLook(preset).karaokeLineFraction;
    const double LH = 1.32 * F, SR = std::max(0.05 * F, 1.5);
    const double B = layerBottomOffset(segment.position, render.height());
    const std::vector<PlacedWord> placed = karaokePlacement(wordWidths(words, F, weight), S, L, render.width(), B, LH);
    const double D = shownSeconds(segment);
    // Fades in over 0.16 s, expressed as a fraction of the span: 0.08 for 2 s, while 0.4 s would
    // give 0.4 and is capped at 0.3. The cap keeps the key frame before the one at 0.9.
    const double lead = std::min(0.16 / D, 0.3);
    QColor dimColor(Qt::white);
    dimColor.setAlphaF(0.55f);
    std::vector<Layer> containers;
    for (const PlacedWord& word : placed) {
        Layer container;
        container.frame = toRect(word.rect);
        container.opacity = 0;
        // Text and size are taken out of the loop's references first, so that the drawings below
        // hold copies and can be painted after this function has returned.
        const QString text = QString::fromStdString(words[word.index].text);
        const QSizeF size = word.rect.size();
        Layer dim, lit;
        // Both copies fill the container, so their frames start at 0, 0, while rasterise gets the
        // word's place in the render to find what is visible.
        dim.frame = lit.frame = {0, 0, size.width(), size.height()};
        rasterise(
            dim, word.rect, render, [=](QPainter& p) { drawWord(p, text, F, weight, dimColor, size); }, pictures);
        rasterise(
            lit, word.rect, render, [=](QPainter& p) { drawWord(p, text, F, weight, Qt::white, size); }, pictures);
        // The word's shadow, cast by the copy that always shows while the word does.
        castShadow(dim, SR);
        // The lit copy fades in over the dim one within 0.08 s of the word's start. Its last key
        // value holds, so words already spoken stay lit until the container fades.
        lit.opacity = 0;
        lit.animations.push_back(
            keyFrames(LayerProperty::opacity, words[word.index].startTime, 0.08, {0, 1}, {0, 1}));
        container.sublayers = {std::move(dim), std::move(lit)};
        // The container carries the caption's own fade, so all words come and go together whatever
        // their lit state. With a span of 2 s it fades in over 0.16 s and out over the last 0.2 s.
        container.animations.push_back(
            keyFrames(LayerProperty::opacity, segment.startTime, D, {0, lead, 0.9, 1}, {0, 1, 1, 0}));
        containers.push_back(std::move(container));
    }
    return containers;
}

} // namespace

Layer sentenceLayer(const CaptionSegment& segment, CaptionStylePreset preset, QSizeF render, double fontScale,
                    CaptionPictures pictures) {
    const double F = layerFontSize(preset, render, fontScale);
    const QRectF box = sentenceBox(preset, render, F, segment.position);
    Layer layer;
    layer.frame = toRect(box);
    layer.opacity = 0;
    // Without tokens the layer is still returned, with its frame and animations but no picture.
    if (!captionTextTokens(segment.text).empty()) {
        // The drawing keeps only what the runs are made from: a whole track's drawings wait at once.
        CaptionSegment words;
        words.text = segment.text;
        words.emphasizedWords = segment.emphasizedWords;
        rasterise(
            layer, box, render,
            [words = std::move(words), preset, F, box](QPainter& p) {
                const std::vector<TextRun> runs = sentenceRuns(words, preset, F);
                drawText(p, runs, layoutText(runs, box.width(), box.height()));
            },
            pictures);
    }
    // The fades are fractions of the span, so they grow with it: a 3 s caption fades in over 0.48
    // s and begins to fade out at 2.58 s.
    const double D = shownSeconds(segment);
    layer.animations.push_back(
        keyFrames(LayerProperty::opacity, segment.startTime, D, {0, 0.16, 0.86, 1}, {0, 1, 1, 0}));
    // The entrance movement runs beside the fade and is limited to the span, so a very short
    // caption still reaches its resting place. Punchy overshoots to 1.06 at 55 % of its 0.42 s,
    // about 0.23 s in, and then settles at 1.
    switch (preset) {
    case CaptionStylePreset::clean:
    case CaptionStylePreset::elegant:
        layer.animations.push_back(
            keyFrames(LayerProperty::translationY, segment.startTime, std::min(D, 0.38), {0, 1}, {-8, 0}));
        break;
    case CaptionStylePreset::social:
        layer.animations.push_back(
            keyFrames(LayerProperty::scale, segment.startTime, std::min(D, 0.42), {0, 1}, {0.96, 1.0}));
        break;
    case CaptionStylePreset::punchy:
        layer.animations.push_back(keyFrames(LayerProperty::scale, segment.startTime, std::min(D, 0.42),
                                             {0, 0.55, 1}, {0.92, 1.06, 1.0}));
        break;
    case CaptionStylePreset::boxed: break;
    }
    return layer;
}

std::vector<Layer> wordByWordLayers(const CaptionSegment& segment, const std::vector<CaptionWord>& words,
                                    CaptionStylePreset preset, QSizeF render, double fontScale,
                                    CaptionPictures pictures) {
    const double F = layerFontSize(preset, render, fontScale);
    const QFont::Weight weight = layerTextWeight(preset);
    const double LH = 1.32 * F, SR = std::max(0.05 * F, 1.5);
    const double B = layerBottomOffset(segment.position, render.height());
    const std::vector<double> widths = wordWidths(words, F, weight);
    const std::vector<WordSpan> spans = wordByWordSpans(segment, words);
    std::vector<Layer> layers;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // A narrow word gets a frame at least as wide as the font size: at size 50 a word 14 wide
        // gets 50, still centred in the render.
        const double w = std::max(widths[i], F);
        const QRectF frame(render.width() / 2 - w / 2, B, w, LH);
        Layer layer;
        layer.frame = toRect(frame);
        layer.opacity = 0;
        const QString text = QString::fromStdString(words[i].text);
        // The word is drawn white without an outline; the shadow added next is what sets it off
        // from the picture.
        rasterise(
            layer, frame, render, [=](QPainter& p) { drawWord(p, text, F, weight, Qt::white, QSizeF(w, LH)); },
            pictures);
        castShadow(layer, SR);
        // wordByWordSpans returns one span per word in the same order, so the index fits both.
        const WordSpan& span = spans[i];
        layer.animations.push_back(keyFrames(LayerProperty::opacity, span.start, span.duration,
                                             {0, span.fade, 1 - span.fade, 1}, {0, 1, 1, 0}));
        // The word pops from 0.86 through 1.16 to its normal size within 0.22 s, or within its
        // span if that is shorter.
        layer.animations.push_back(keyFrames(LayerProperty::scale, span.start, std::min(span.duration, 0.22),
                                             {0, 0.5, 1}, {0.86, 1.16, 1.0}));
        layers.push_back(std::move(layer));
    }
    return layers;
}

std::vector<Layer> wordLayers(const CaptionSegment& segment, CaptionDisplayMode mode, CaptionStylePreset preset,
                              QSizeF render, double fontScale, CaptionPictures pictures) {
    const std::vector<CaptionWord> words = segment.displayWords();
    // A segment without display words has nothing to time word by word, so it falls back to the
    // sentence layer.
    if (words.empty()) return {sentenceLayer(segment, preset, render, fontScale, pictures)};
    if (mode == CaptionDisplayMode::wordByWord)
        return wordByWordLayers(segment, words, preset, render, fontScale, pictures);
    return karaokeLayers(segment, words, preset, render, fontScale, pictures);
}

std::vector<Layer> boxedLayers(const CaptionSegment& segment, CaptionDisplayMode mode, CaptionStylePreset,
                               QSizeF render, double fontScale, const std::optional<QColor>& brand,
                               CaptionPictures pictures) {
    // Sizes come from the boxed preset whatever preset is passed in, which is why that parameter
    // has no name.
    const double F = layerFontSize(CaptionStylePreset::boxed, render, fontScale);
    const QFont::Weight weight = QFont::DemiBold;
    const FontLines lines = fontLines(F, weight);
    const BoxedMeasures m = boxedMeasures(F, lines.ascent, lines.descent);
    const double B = layerBottomOffset(segment.position, render.height());
    const QColor textColor = boxedTextColor(brand);
    std::vector<Layer> containers;
    for (const BoxedUnit& unit : boxedUnits(segment, mode)) {
        const QString text = QString::fromStdString(unit.text);
        // Rounded up to a whole pixel so that the label is never narrower than its text.
        const double TW = std::ceil(textWidth(text, F, weight));
        const double BW = TW + 2 * m.horizontalPadding;
        Layer container;
        container.frame = {(render.width() - BW) / 2, B, BW, m.boxHeight};
        container.opacity = 0;
        Layer box, label;
        box.frame = {0, 0, BW, m.boxHeight};
        box.backgroundColor = boxedBoxColor(brand);
        box.cornerRadius = m.cornerRadius;
        // The label's place is relative to the container. Half the difference in height equals the
        // vertical padding, since boxHeight is the text height plus two of those.
        label.frame = {m.horizontalPadding, (m.boxHeight - m.textHeight) / 2, TW, m.textHeight};
        if (TW >= 1 && !unit.text.empty()) {
            const QSizeF size(TW, m.textHeight);
            // rasterise needs the place in the render, so the container's and the label's offsets
            // are added up.
            const QRectF absolute(container.frame.x + label.frame.x, container.frame.y + label.frame.y, TW,
                                  m.textHeight);
            rasterise(
                label, absolute, render, [=](QPainter& p) { drawWord(p, text, F, weight, textColor, size); },
                pictures);
        }
        container.sublayers = {std::move(box), std::move(label)};
        // A short word's box stays a moment longer, but never into the next caption.
        const double d = std::max(std::min(std::max(unit.end - unit.start, kBoxMinimumSeconds),
                                           segment.endTime - unit.start),
                                  1e-3);
        // The fade takes 0.06 s but at most a quarter of the time shown. A word from 1.0 to 1.08
        // in a segment ending at 1.15 is first raised to 0.2 s, then limited to 0.15 s; its fade
        // would be 0.4 of that and is capped at 0.25.
        const double f = std::min(0.06 / d, 0.25);
        container.animations.push_back(
            keyFrames(LayerProperty::opacity, unit.start, d, {0, f, 1 - f, 1}, {0, 1, 1, 0}));
        containers.push_back(std::move(container));
    }
    return containers;
}

std::vector<Layer> trackLayers(const CaptionTrack& track, QSizeF render, const std::optional<QColor>& brand,
                               CaptionPictures pictures) {
    if (!track.enabled || track.segments.empty()) return {};
    // Infinite, NaN and sub-pixel sizes give no layers, because every size and place further on is
    // worked out from the render.
    if (!std::isfinite(render.width()) || !std::isfinite(render.height()) || !(render.width() >= 1) ||
        !(render.height() >= 1))
        return {};
    // Clamped once here for the whole track; the builders multiply by the factor as they get it.
    const double scale = clampedFontScale(track.fontScale);
    const CaptionDisplayMode mode = track.displayMode.value_or(CaptionDisplayMode::sentence);
    std::vector<Layer> layers;
    // shownEnd looks at the next segment's start, so the segments have to be in sequence before
    // the loop.
    const std::vector<CaptionSegment> segments = sequentialSegments(track.segments);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        CaptionSegment segment = segments[i];
        // Changes a copy, so the list that shownEnd reads stays as it was. The builders take their
        // fades and the end of the last word from this stretched end.
        segment.endTime = shownEnd(segments, i);
        std::vector<Layer> more;
        // The boxed style is tested first because boxedLayers handles all display modes itself.
        if (track.stylePreset == CaptionStylePreset::boxed)
            more = boxedLayers(segment, mode, track.stylePreset, render, scale, brand, pictures);
        else if (mode == CaptionDisplayMode::sentence)
            more.push_back(sentenceLayer(segment, track.stylePreset, render, scale, pictures));
        else
            more = wordLayers(segment, mode, track.stylePreset, render, scale, pictures);
        for (Layer& layer : more) layers.push_back(std::move(layer));
    }
    return layers;
}

std::shared_ptr<const Layer> captionOverlay(const CaptionTrack& track, QSizeF render,
                                            const std::optional<QColor>& brand) {
    // The pictures are left as drawings to be made when needed, so a long track does not hold the
    // pixels of all its captions at once.
    std::vector<Layer> layers = trackLayers(track, render, brand, CaptionPictures::drawnWhenShown);
    // A null result means there is nothing to lay over the movie, and callers must check for it.
    if (layers.empty()) return nullptr;
    auto parent = std::make_shared<Layer>();
    parent->frame = {0, 0, render.width(), render.height()};
    parent->clipsToBounds = true;
    Layer video;
    video.frame = parent->frame;
    video.showsVideo = true;
    // The video goes in first and the captions after it in track order, so that they lie above the
    // picture.
    parent->sublayers.push_back(std::move(video));
    for (Layer& layer : layers) parent->sublayers.push_back(std::move(layer));
    return parent;
}

} // namespace brimlark::captions
