/*
 * Turns a frame style into a stack of layers, and wraps that stack around one movie for a preview.
 * The card's place is asked of FrameStyleRenderer::cardRect twice: once for the transform that
 * draws the picture into the render, once for the layer that shows that part of the render. Both
 * calls must therefore get the same content size, render size and style, or the picture and its
 * rounded window drift apart. Rectangles start at the bottom-left; the transform and the contents
 * rectangle are flipped to a top-left origin.
 */
#include "FrameLayers.h"

#include "FrameStyleRenderer.h"
#include "app/controls/HexColor.h"
#include "app/core/RecordingFrameDuration.h"
#include "platform/media/MovieProbe.h"

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {

const QColor kSystemGrey(142, 142, 147);

Layer gradientLayer(std::string_view id) {
    // Each colour falls back on its own, so one unreadable hex leaves the other end of the
    // gradient as the preset has it.
    const auto& preset = FrameStyle::gradientPreset(id);
    return Layer{.gradient = LayerGradient{colorFromHex(preset.topHex).value_or(kSystemGrey),
                                           colorFromHex(preset.bottomHex).value_or(kSystemGrey)}};
}

} // namespace

Layer imageLayer(const QImage& image) {
    Layer layer{.contents = image, .gravity = ContentsGravity::resizeAspectFill, .clipsToBounds = true};
    if (image.isNull()) layer.backgroundColor = QColor(Qt::black);
    return layer;
}

std::optional<Layer> makeBackgroundLayer(const FrameBackground& background, const DesktopPicture& desktop) {
    switch (background.kind()) {
    case FrameBackground::Kind::gradient: return gradientLayer(background.value());
    case FrameBackground::Kind::solid:
        return Layer{.backgroundColor = colorFromHex(background.value()).value_or(QColor(Qt::black))};
    case FrameBackground::Kind::image:
        if (const auto image = loadImageFile(background.value())) return imageLayer(*image);
        return gradientLayer("aurora");
    case FrameBackground::Kind::desktop:
        if (const auto image = FrameStyleRenderer::desktopWallpaperImage(desktop)) return imageLayer(*image);
        return gradientLayer("graphite");
    case FrameBackground::Kind::none: return std::nullopt;
    }
    return std::nullopt;
}

Layer& buildFrameLayers(Layer& parent, const FrameStyle& style, Size renderSize, Size contentSize,
                        const DesktopPicture& desktop) {
    const double W = renderSize.width, H = renderSize.height;
    const Rect whole{0, 0, W, H};
    // The ready-drawn image comes first. It is missing for the none kind, where
    // makeBackgroundLayer gives nothing either, and for a render of 1 point or less on a side,
    // where the plain layer takes over.
    if (auto image = FrameStyleRenderer::backgroundImage(style, renderSize, desktop)) {
        parent.add({.frame = whole, .contents = std::move(*image)});
    } else if (auto layer = makeBackgroundLayer(style.background, desktop)) {
        layer->frame = whole;
        parent.add(std::move(*layer));
    }
    const Rect card = FrameStyleRenderer::cardRect(contentSize, renderSize, style);
    const auto metrics = FrameStyleRenderer::cardMetrics(style, renderSize);
    // The blur follows the margin but stays at 6 or more: a pad of 70 gives 18.2, and the floor
    // takes over below a pad of about 23. The plate goes in before the video layer so that it lies
    // under it.
    if (style.shadow) {
        parent.add({.frame = card,
                    .backgroundColor = QColor::fromRgbF(1, 1, 1, 0.96f),
                    .cornerRadius = metrics.cornerRadius,
                    .shadow = LayerShadow{.color = Qt::black,
                                          .opacity = 0.22,
                                          .radius = std::max(metrics.pad * 0.26, 6.0),
                                          .offset = QPointF(0, metrics.pad * -0.12)}});
    }
    Layer video{.frame = card, .showsVideo = true, .cornerRadius = metrics.cornerRadius, .clipsToBounds = true};
    // The card as fractions of the render, y counted from the top. A card at (312, 70) of 1376 x
    // 860 in a 2000 x 1000 render gives (0.156, 0.07, 0.688, 0.86). The check keeps the divisions
    // away from a zero side; below it the layer keeps its default contents rectangle.
    if (W > 1 && H > 1)
        video.contentsRect = QRectF(card.minX() / W, (H - card.maxY()) / H, card.width / W, card.height / H);
    return parent.add(std::move(video));
}

QTransform cardTransform(Size content, const Rect& card, Size renderSize) {
    const double w = content.width > 1 ? content.width : 1, h = content.height > 1 ? content.height : 1;
    // Scale first, then move: QTransform composes left to right.
    return QTransform::fromScale(card.width / w, card.height / h) *
           QTransform::fromTranslate(card.minX(), renderSize.height - card.maxY());
}

std::optional<FramePreviewComposition> makeFramePreviewComposition(const std::filesystem::path& movie,
                                                                   const std::optional<FrameStyle>& style,
                                                                   const ScreenInfo& screens,
                                                                   const DesktopPicture& desktop) {
    if (!style || !style->enabled) return std::nullopt;
    platform::MovieFacts facts;
    try {
        facts = platform::probeMovie(movie);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (facts.videoTracks.empty()) return std::nullopt;
    const platform::VideoTrackTiming& track = facts.videoTracks.front();
    const Size content{double(track.uprightWidth()), double(track.uprightHeight())};
    if (!(content.width > 1 && content.height > 1)) return std::nullopt;
    const Size render = FrameStyleRenderer::framedCanvasSize(content, std::nullopt, screens);
    // The track's own length when the container tells none; one second only when no time can be read.
    double duration = facts.durationSeconds.value_or(track.durationSeconds.value_or(0));
    // Zero, negative, infinite and NaN lengths all become one second here, so the segment below
    // gets a positive, finite length.
    if (!std::isfinite(duration) || duration <= 0) duration = 1;

    FramePreviewComposition preview;
    const TrackID id = preview.composition.addTrack(MediaKind::video);
    preview.composition.setPreferredRotation(id, track.rotationDegrees);
    const auto whole = wholeMovieSegment(movie, facts, duration);
    if (!whole || !preview.composition.insert(id, *whole)) return std::nullopt;
    const Rect card = FrameStyleRenderer::cardRect(content, render, *style);
    VideoComposition& video = preview.videoComposition;
    // This assignment replaces the whole video composition, so the frame duration and the overlay
    // have to be set after it.
    video = makePassthroughVideoComposition(id, render, cardTransform(content, card, render), duration);
    video.frameDuration = VideoComposition::frameDurationAt600(recordingFrameDuration(track));
    auto root = std::make_shared<Layer>(Layer{.frame = {0, 0, render.width, render.height}, .clipsToBounds = true});
    buildFrameLayers(*root, *style, render, content, desktop);
    video.overlay = std::move(root);
    return preview;
}

} // namespace brimlark
