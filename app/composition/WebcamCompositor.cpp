/*
 * Draws the framed recording's output frame: a background with an optional card shadow, the window
 * picture filling a rounded card, and a mirrored camera bubble on top. One path works in RGB:
 * requests are queued, and a worker thread draws each into the buffer it was given. The other
 * takes decoded 4:2:0 pictures and scales them straight into 4:2:0 frames, and it also handles
 * simple layer compositions. Both share the geometry and the same scheme: draw whole pixel boxes
 * first, then blend the few partly covered edge pixels with what lay beneath. Backdrops and edge
 * lists are cached under keys, so a value that changes what is drawn has to be part of its key.
 */
#include "WebcamCompositor.h"

#include "app/core/WebcamGeometry.h"
#include "app/core/WebcamCorner.h"

#include "GaussianBlur.h"

#include <QPainter>
#include <QPainterPath>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brimlark {

namespace {

using FrameStyleRenderer::imageRect;

// The part of `image` to draw into `draw` so that the image fills `target`
// (keeping its shape, centred, overflow cut evenly); `draw` may be larger than
// `target`, e.g. its whole-pixel box.
QRectF fillSource(QSize image, const QRectF& target, const QRectF& draw) {
    // The larger ratio makes the image cover the target on both axes. A 1600x900 image in an
    // 800x600 target gives max(0.5, 0.667) = 0.667, so a source 1200 wide and 900 high is shown
    // and 200 pixels are cut at each side.
    const double s = std::max(target.width() / image.width(), target.height() / image.height());
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    return QRectF(centre.x() + (draw.left() - target.center().x()) / s,
                  centre.y() + (draw.top() - target.center().y()) / s, draw.width() / s, draw.height() / s);
}

// How much of each pixel of `box` a rounded rectangle covers, 0…255.
QImage roundedCoverage(const QRectF& shape, double radius, const QRect& box) {
    // The mask has the box's size while the shape is in canvas coordinates, so the painter is
    // moved by the box's corner before the path is filled.
    QImage mask(box.size(), QImage::Format_Alpha8);
    mask.fill(0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-box.topLeft());
    QPainterPath path;
    // Radii are limited to half of each side, so a radius larger than that gives a fully round end
    // and not an overlapping path.
    path.addRoundedRect(shape, std::min(shape.width() / 2, radius), std::min(shape.height() / 2, radius));
    painter.fillPath(path, Qt::white);
    return mask;
}

// A rounded rectangle's outline over whole pixels: which pixels of its box are
// only partly (or not at all) inside, and by how much.
WebcamFrameRenderer::Outline roundedOutline(const QRectF& shape, double radius, QSize canvas) {
    WebcamFrameRenderer::Outline outline;
    // The smallest whole-pixel box around the shape, cut to the canvas. A shape wholly outside
    // leaves the box empty and the edge list with it.
    outline.box = shape.toAlignedRect() & QRect(QPoint(0, 0), canvas);
    if (outline.box.isEmpty()) return outline;
    const QImage mask = roundedCoverage(shape, radius, outline.box);
    for (int y = 0; y < mask.height(); ++y) {
        // Offsets count row by row within the box, not within the canvas. Fully covered pixels are
        // left out, so later blending costs time for the edge and not for the area.
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            if (line[x] != 255)
                outline.edge.push_back({static_cast<std::int32_t>(y * mask.width() + x), static_cast<std::uint8_t>(line[x])});
    }
    return outline;
}

// Cuts what was just drawn inside an outline's box down to the outline: each
// edge pixel becomes the drawn pixel by its coverage over what lay under it
// (`under`, whose top-left sits at `underOrigin` in the target).
void keepInsideOutline(QImage& target, const QImage& under, QPoint underOrigin, const WebcamFrameRenderer::Outline& outline) {
    const int width = outline.box.width();
    for (const auto& pixel : outline.edge) {
        // Turns the box offset back into a canvas position: in a box 100 wide at (10, 20), offset
        // 250 is column 50 of row 2, so pixel (60, 22).
        const int x = outline.box.left() + pixel.offset % width, y = outline.box.top() + pixel.offset / width;
        auto* drawn = reinterpret_cast<QRgb*>(target.scanLine(y)) + x;
        // The picture beneath may be a cut-out, so its own origin is taken off first. Both images
        // are read as 32-bit pixels.
        const QRgb below = reinterpret_cast<const QRgb*>(under.constScanLine(y - underOrigin.y()))[x - underOrigin.x()];
        const unsigned c = pixel.coverage, rest = 255 - c;
        // Adding 127 rounds to the nearest value. Coverage 0 gives back exactly what lay beneath,
        // which removes pixels drawn in the box but outside the shape.
        auto mix = [&](unsigned a, unsigned b) { return (a * c + b * rest + 127) / 255; };
        *drawn = qRgba(mix(qRed(*drawn), qRed(below)), mix(qGreen(*drawn), qGreen(below)),
                       mix(qBlue(*drawn), qBlue(below)), mix(qAlpha(*drawn), qAlpha(below)));
    }
}

// --- 4:2:0 ---------------------------------------------------------------------------------------

// The whole 2x2 blocks of pixels holding `shape`, inside the (even) canvas.
QRect evenBox(const QRectF& shape, QSize canvas) {
    const QRect aligned = shape.toAlignedRect() & QRect(QPoint(0, 0), canvas);
    if (aligned.isEmpty()) return {};
    // Left and top round down to even, right and bottom round up. QRect::right() is the last pixel
    // inside, hence the + 2: pixels 3 to 7 give left 2 and end (7 + 2) & ~1 = 8, a box 6 wide.
    const int left = aligned.left() & ~1, top = aligned.top() & ~1;
    const int right = std::min((aligned.right() + 2) & ~1, canvas.width());
    const int bottom = std::min((aligned.bottom() + 2) & ~1, canvas.height());
    return QRect(left, top, right - left, bottom - top);
}

// The part of a picture's planes in `box` (even corner).
platform::I420Planes planesIn(const platform::I420Planes& p, const QRect& box) {
    // The result points into the same memory, so writing to it changes the picture it came from
    // and it must not outlive that picture. The corner has to be even because the chroma planes
    // are stepped by half of it.
    const std::ptrdiff_t top = box.top(), left = box.left();
    return {box.width(),
            box.height(),
            p.y + top * p.yStride + left,
            p.yStride,
            p.u + top / 2 * p.chromaStride + left / 2,
            p.v + top / 2 * p.chromaStride + left / 2,
            p.chromaStride};
}

// Planes of `width` × `height` (even) in `bytes`, rows packed.
platform::I420Planes packedPlanes(std::uint8_t* bytes, int width, int height) {
    // The planes follow each other, taking width * height * 3 / 2 bytes in all. For 8x4 the luma
    // takes 32 bytes, U starts at 32 and V at 40, ending at 48. The bytes stay the caller's.
    const std::ptrdiff_t luma = std::ptrdiff_t(width) * height, chroma = luma / 4;
    return {width, height, bytes, width, bytes + luma, bytes + luma + chroma, width / 2};
}

// The size comes from the source, so the destination must be at least as large. Copying row by row
// lets the two strides differ; the two areas must not overlap.
void copyPlanes(const platform::I420Planes& from, const platform::I420Planes& to) {
    for (int y = 0; y < from.height; ++y)
        std::memcpy(to.y + std::ptrdiff_t(y) * to.yStride, from.y + std::ptrdiff_t(y) * from.yStride, size_t(from.width));
    for (int y = 0; y < from.height / 2; ++y) {
        std::memcpy(to.u + std::ptrdiff_t(y) * to.chromaStride, from.u + std::ptrdiff_t(y) * from.chromaStride,
                    size_t(from.width / 2));
        std::memcpy(to.v + std::ptrdiff_t(y) * to.chromaStride, from.v + std::ptrdiff_t(y) * from.chromaStride,
                    size_t(from.width / 2));
    }
}

// The backdrop into every part of the frame but `hole` (even; may be empty).
void copyAround(const platform::I420Planes& backdrop, const platform::I420Planes& frame, const QRect& hole) {
    const int width = backdrop.width, height = backdrop.height;
    if (hole.isEmpty()) return copyPlanes(backdrop, frame);
    // Four strips surround the hole: the full-width rows above and below it, and the parts left
    // and right of it. In a 100x80 frame with a 40x30 hole at (20, 10) they are 100x10, 20x30,
    // 40x30 and 100x40. An even hole in an even frame keeps each strip even, as the chroma planes
    // need.
    const QRect parts[] = {QRect(0, 0, width, hole.top()),
                           QRect(0, hole.top(), hole.left(), hole.height()),
                           QRect(hole.left() + hole.width(), hole.top(), width - hole.left() - hole.width(), hole.height()),
                           QRect(0, hole.top() + hole.height(), width, height - hole.top() - hole.height())};
    for (const QRect& part : parts)
        if (!part.isEmpty()) copyPlanes(planesIn(backdrop, part), planesIn(frame, part));
}

// Each edge sample of an outline becomes what was drawn by its coverage over
// what lay under it; `drawn` and `under` are the outline's box.
void blendEdges(const platform::I420Planes& drawn, const platform::I420Planes& under,
                const FramedPictureCompositor::Outline& outline) {
    // The drawn sample is both an input and the result, so a second pass over the same edge would
    // blend it twice.
    const auto mix = [](std::uint8_t& to, unsigned below, unsigned c) { to = std::uint8_t((to * c + below * (255 - c) + 127) / 255); };
    const int width = outline.box.width(), chromaWidth = width / 2;
    for (const auto& pixel : outline.luma) {
        const std::ptrdiff_t x = pixel.offset % width, y = pixel.offset / width;
        mix(drawn.y[y * drawn.yStride + x], under.y[y * under.yStride + x], pixel.coverage);
    }
    // Chroma has its own list, with offsets counted in rows of half the box's width; one entry
    // serves both the U and the V sample.
    for (const auto& pixel : outline.chroma) {
        const std::ptrdiff_t x = pixel.offset % chromaWidth, y = pixel.offset / chromaWidth;
        mix(drawn.u[y * drawn.chromaStride + x], under.u[y * under.chromaStride + x], pixel.coverage);
        mix(drawn.v[y * drawn.chromaStride + x], under.v[y * under.chromaStride + x], pixel.coverage);
    }
}

platform::CropWindow cropWindow(const QRectF& source) {
    return {source.left(), source.top(), source.width(), source.height()};
}

} // namespace

BrimlarkWebcamInstruction::BrimlarkWebcamInstruction(MediaTimeRange timeRange, TrackID windowTrackID,
                                                     TrackID webcamTrackID, FrameStyle style, RecordingOptions options,
                                                     Size renderSize, Size contentSize, double referenceWidth)
    : timeRange(timeRange), windowTrackID(windowTrackID), webcamTrackID(webcamTrackID), style(std::move(style)),
      options(std::move(options)), renderSize(renderSize), contentSize(contentSize), referenceWidth(referenceWidth) {}

// The webcam is listed only when there is one, since the invalid ID names no track to wait for.
std::vector<TrackID> BrimlarkWebcamInstruction::requiredSourceTrackIDs() const {
    if (webcamTrackID == kInvalidTrackID) return {windowTrackID};
    return {windowTrackID, webcamTrackID};
}

// Places the camera bubble inside the card, in coordinates whose y grows upwards. With a card 1000
// wide, a reference width of 1000 and a webcam size of 200, the bubble is 200 wide with a margin
// of 40, so at the bottom right it starts at x = 760, y = 40 from the card's corner. A card of 2
// pixels or less on a side gives an empty rectangle, which callers take as no bubble.
Rect WebcamBubbleGeometry::bubbleRect(const Rect& card, const RecordingOptions& options, double referenceWidth) {
    const double w = card.width, h = card.height;
    if (w <= 2 || h <= 2) return {};
    // The chosen size is relative to the reference width, so the bubble keeps its share of the
    // card at other output sizes. The floor of 1 keeps a zero reference width from dividing by
    // zero.
    const double k = w / std::max(referenceWidth, 1.0);
    // The width stays between 8 % and 75 % of the card's width: on a card 1000 wide, a size that
    // scales to 50 becomes 80 and one that scales to 900 becomes 750.
    const double b = std::min(std::max(k * static_cast<double>(options.webcamSize), 0.08 * w), 0.75 * w);
    const bool portrait = options.webcamShape == "rounded-portrait-3x4";
    const double bubbleHeight = portrait ? b * 4 / 3 : b;
    const double m = 0.04 * w;
    // An unknown position keeps the bottom right.
    const auto corner = parseWebcamCorner(options.webcamPosition).value_or(WebcamCorner::bottomRight);
    // The left edge position shares the x of the left corners, but it is not among the top ones
    // below, so its bubble sits at the bottom.
    const bool left =
        corner == WebcamCorner::topLeft || corner == WebcamCorner::bottomLeft || corner == WebcamCorner::leftEdge;
    const bool top = corner == WebcamCorner::topLeft || corner == WebcamCorner::topRight;
    return {card.minX() + (left ? m : w - m - b), card.minY() + (top ? h - m - bubbleHeight : m), b, bubbleHeight};
}

// The radius depends on the bubble's sides, so it has to be computed from the rectangle bubbleRect
// returned for the same options.
double WebcamBubbleGeometry::cornerRadius(const Rect& bubble, const RecordingOptions& options) {
    return WebcamGeometry::cornerRadius(webcamShapeOrCircle(options.webcamShape), bubble.width, bubble.height);
}

WebcamFrameRenderer::WebcamFrameRenderer(const DesktopPicture& desktop) : desktop_(desktop) {}

WebcamFrameRenderer::CardShadow WebcamFrameRenderer::cardShadow(const Rect& card,
                                                                const FrameStyleRenderer::CardMetrics& metrics) {
    // Blur and drop follow the margin around the card, with a least blur of 6. A pad of 100 gives
    // sigma 26, drop 12 and an extent 78 larger on each side; a pad of 10 would give 2.6 and so
    // gets 6.
    const double sigma = std::max(metrics.pad * 0.26, 6.0);
    const double drop = metrics.pad * 0.12;
    // The drop is subtracted here because y grows upwards in this rectangle, so a smaller y is
    // lower on the canvas.
    return {sigma, drop,
            Rect{card.minX() - 3 * sigma, card.minY() - 3 * sigma - drop, card.width + 6 * sigma,
                 card.height + 6 * sigma}};
}

// The card's rounded shape in black at 0.22 on a clear surround, blurred, cut
// to the card grown by three sigma (where the blur has faded out), and dropped
// by 12 % of the margin. Repeating the shape's edge pixels outwards instead
// would leave a hard dark band three sigma wide around the card, unlike the
// soft shadow of the still framing.
void WebcamFrameRenderer::drawCardShadow(QImage& base, const Rect& card,
                                         const FrameStyleRenderer::CardMetrics& metrics) {
    const CardShadow shadow = cardShadow(card, metrics);
    // At least one pixel each way, since a QImage with a zero side is null and cannot be painted
    // on.
    const int width = std::max(1, static_cast<int>(std::lround(card.width)));
    const int height = std::max(1, static_cast<int>(std::lround(card.height)));
    QImage shape(width, height, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        // The painter lives in its own scope so that it has finished with the shape before the
        // shape is read for the blur.
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width, height), std::min(width / 2.0, metrics.cornerRadius),
                            std::min(height / 2.0, metrics.cornerRadius));
        painter.fillPath(path, Qt::black);
    }
    // Rounded up to whole pixels so the blurred picture has room for three sigma on each side. The
    // same margin is taken off again when it is placed, which puts the shape back over the card.
    const int margin = static_cast<int>(std::ceil(3 * shadow.sigma));
    const QImage blurred =
        tintedImage(gaussianBlur(coverageOf(shape, 0.22f), shadow.sigma, margin), Qt::black);
    const double canvasHeight = base.height();
    QPainter painter(&base);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(imageRect(shadow.extent, canvasHeight));
    // The image's y grows downwards, so the card's top is the canvas height less the card's upper
    // edge, and adding the drop moves the shadow down.
    painter.drawImage(QPointF(card.minX() - margin, canvasHeight - (card.minY() + height) - margin + shadow.drop),
                      blurred);
}

const QImage& WebcamFrameRenderer::background(const FrameStyle& style, QSize canvas) {
    // The background depends on these two values alone in the key, so changes to other parts of
    // the style reuse it. The returned reference points at the cache and shows a new picture after
    // a call with another key.
    if (backgroundKey_ == style.background && backgroundSize_ == canvas) return background_;
    const auto image = FrameStyleRenderer::backgroundImage(
        style, Size{static_cast<double>(canvas.width()), static_cast<double>(canvas.height())}, desktop_);
    if (image) {
        // Brought to the compositor's pixel format because composeFrame copies the backdrop's
        // bytes into the output without converting them.
        background_ = image->convertToFormat(BrimlarkWebcamCompositor::pixelFormat);
    } else {
        // With no background image the canvas is black, so there is a full picture to copy in
        // either case.
        background_ = QImage(canvas, BrimlarkWebcamCompositor::pixelFormat);
        background_.fill(Qt::black);
    }
    // The key is set after the picture, so if drawing the image throws, the old key still belongs
    // to the old picture.
    backgroundKey_ = style.background;
    backgroundSize_ = canvas;
    return background_;
}

const WebcamFrameRenderer::CardLayer& WebcamFrameRenderer::cardLayer(const BrimlarkWebcamInstruction& instruction,
                                                                     QSize canvas) {
    // The whole style is compared, along with canvas and content size. Webcam options are not part
    // of this, so moving the bubble does not redraw the card's shadow.
    if (card_ && card_->style == instruction.style && card_->canvas == canvas && card_->content == instruction.contentSize)
        return *card_;
    const Size canvasSize{static_cast<double>(canvas.width()), static_cast<double>(canvas.height())};
    CardLayer layer{instruction.style, canvas, instruction.contentSize, {}, {}, {}};
    layer.card = FrameStyleRenderer::cardRect(instruction.contentSize, canvasSize, instruction.style);
    const auto metrics = FrameStyleRenderer::cardMetrics(instruction.style, canvasSize);
    // QImage shares its pixels until one copy is written to, so painting the shadow detaches this
    // copy and the cached background stays without a shadow.
    layer.base = background(instruction.style, canvas);
    if (instruction.style.shadow) drawCardShadow(layer.base, layer.card, metrics);
    // Corners of 0.5 pixels or less are drawn square; the outline then only
    // blends the card's fractional edges.
    const double radius = metrics.cornerRadius > 0.5 ? metrics.cornerRadius : 0;
    layer.outline = roundedOutline(imageRect(layer.card, canvas.height()), radius, canvas);
    // Stored once it is complete. The returned reference lasts until a call with another style,
    // canvas or content size replaces the layer.
    card_ = std::move(layer);
    return *card_;
}

const WebcamFrameRenderer::BubbleLayer& WebcamFrameRenderer::bubbleLayer(const Rect& bubble, double radius,
                                                                         QSize canvas) {
    // Exact comparison is enough, as unchanged options compute the same numbers again for each
    // frame; a difference, however small, rebuilds the outline.
    if (bubble_ && bubble_->bubble == bubble && bubble_->radius == radius && bubble_->canvas == canvas)
        return *bubble_;
    bubble_ = BubbleLayer{bubble, radius, canvas,
                          roundedOutline(imageRect(bubble, canvas.height()), radius > 0.5 ? radius : 0, canvas)};
    return *bubble_;
}

// Both the RGB and the 4:2:0 path take their canvas from here, so they agree on how a fractional
// render size becomes whole pixels.
QSize WebcamFrameRenderer::canvasOf(const BrimlarkWebcamInstruction& instruction) {
    return QSize(FrameStyleRenderer::pixelExtent(instruction.renderSize.width),
                 FrameStyleRenderer::pixelExtent(instruction.renderSize.height));
}

// The card version includes the shadow but not the window picture. The reference points into this
// renderer's caches.
const QImage& WebcamFrameRenderer::backdrop(const BrimlarkWebcamInstruction& instruction, QSize canvas, bool withCard) {
    return withCard ? cardLayer(instruction, canvas).base : background(instruction.style, canvas);
}

// Works from back to front: backdrop, window, then bubble. Each step needs the one before it
// finished, because edge pixels are blended with what is already there.
void WebcamFrameRenderer::composeFrame(const QImage* window, const QImage* camera,
                                       const BrimlarkWebcamInstruction& instruction, QImage& target) {
    const QSize canvas = canvasOf(instruction);
    const Size canvasSize{static_cast<double>(canvas.width()), static_cast<double>(canvas.height())};
    // A buffer of another size or format is replaced by a new image, so the caller has to use the
    // target afterwards and not a copy kept from before.
    if (target.size() != canvas || target.format() != BrimlarkWebcamCompositor::pixelFormat)
        target = QImage(canvas, BrimlarkWebcamCompositor::pixelFormat);

    const Rect card = FrameStyleRenderer::cardRect(instruction.contentSize, canvasSize, instruction.style);
    const bool cardFits = card.width > 2 && card.height > 2;
    // Without a window frame, or with a card of 2 pixels or less on a side, there is no card layer
    // and the plain background is used, so no shadow appears around an empty place.
    const CardLayer* layer = window && cardFits ? &cardLayer(instruction, canvas) : nullptr;
    const QImage& base = backdrop(instruction, canvas, layer != nullptr);
    std::memcpy(target.bits(), base.constBits(), static_cast<size_t>(target.sizeInBytes()));

    // A frame that is present but null leaves the card's shadow in place with nothing drawn on the
    // card.
    if (layer && !window->isNull()) {
        const QRect box = layer->outline.box;
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The window is drawn over the card's whole-pixel box, with the source area widened to
        // match, so the edge pixels hold full window colour before they are blended by coverage.
        painter.drawImage(QRectF(box), *window, fillSource(window->size(), imageRect(card, canvas.height()), box));
        painter.end();
        keepInsideOutline(target, layer->base, QPoint(0, 0), layer->outline);
    }

    // The camera does not depend on the window: if the card fits, the bubble is drawn even on
    // frames where the window track has no picture.
    if (!camera || camera->isNull() || !cardFits) return;
    const Rect bubble = WebcamBubbleGeometry::bubbleRect(card, instruction.options, instruction.referenceWidth);
    if (bubble.width <= 2 || bubble.height <= 2) return;
    const BubbleLayer& bubbleLayer =
        this->bubbleLayer(bubble, WebcamBubbleGeometry::cornerRadius(bubble, instruction.options), canvas);
    const QRect box = bubbleLayer.outline.box;
    // Taken after the window is drawn and before the camera is, since the bubble's edge must blend
    // with the window and not with the bare backdrop.
    underBubble_ = target.copy(box);
    // Mirrored, like a mirror the presenter looks into: drawn through a flip
    // about the box's own vertical centre line.
    const QRectF place = imageRect(bubble, canvas.height());
    // Flipping maps x to flipAxis - x. A box from 100 to 150 has the axis value 250, so 100 and
    // 150 change places and the box lands on itself.
    const double flipAxis = 2.0 * box.left() + box.width();
    const QRectF mirroredPlace(flipAxis - place.right(), place.top(), place.width(), place.height());
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Painter transforms apply to coordinates in reverse order: x is negated first and then moved
    // by the axis value, which gives flipAxis - x.
    painter.translate(flipAxis, 0);
    painter.scale(-1, 1);
    painter.drawImage(QRectF(box), *camera, fillSource(camera->size(), mirroredPlace, box));
    painter.end();
    keepInsideOutline(target, underBubble_, box.topLeft(), bubbleLayer.outline);
}

FramedPictureCompositor::FramedPictureCompositor(platform::ColorMatrix matrix, const DesktopPicture& desktop)
    : matrix_(matrix), desktop_(desktop) {}

// Builds the edge lists for one shape, separately for luma and chroma, and keeps them in the slot
// the caller passes. The card and the bubble use separate slots, so they do not push each other
// out within a frame.
const FramedPictureCompositor::Outline& FramedPictureCompositor::outlineOf(std::optional<Outline>& cache,
                                                                           const QRectF& shape, double radius,
                                                                           QSize canvas) {
    if (cache && cache->shape == shape && cache->radius == radius && cache->canvas == canvas) return *cache;
    Outline outline{.box = evenBox(shape, canvas), .shape = shape, .radius = radius, .canvas = canvas};
    if (!outline.box.isEmpty()) {
        // The mask covers the even box, which may be a pixel larger than the shape on a side.
        // Those extra pixels have coverage 0 and are restored to what lay beneath by the blend.
        const QImage mask = roundedCoverage(shape, radius, outline.box);
        const int width = mask.width(), chromaWidth = width / 2;
        for (int y = 0; y < mask.height(); ++y) {
            const uchar* line = mask.constScanLine(y);
            for (int x = 0; x < width; ++x)
                if (line[x] != 255) outline.luma.push_back({y * width + x, line[x]});
        }
        // A chroma sample is shared by a 2x2 block: the block's mean coverage.
        for (int y = 0; y < mask.height() / 2; ++y) {
            const uchar* top = mask.constScanLine(2 * y);
            const uchar* bottom = mask.constScanLine(2 * y + 1);
            for (int x = 0; x < chromaWidth; ++x) {
                // Adding 2 rounds the mean to the nearest value. Coverages 255, 255, 255 and 0
                // give 767 / 4 = 191, while a single 254 among three 255s still gives 255 and
                // counts as fully covered.
                const int mean = (top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) / 4;
                if (mean != 255) outline.chroma.push_back({y * chromaWidth + x, static_cast<std::uint8_t>(mean)});
            }
        }
    }
    cache = std::move(outline);
    return *cache;
}

namespace {

// An invalid track, a track missing from the map, a null entry and a frame without pixels all
// count as no picture, so callers test a single pointer.
const platform::VideoFrame* pictureOf(const std::map<TrackID, const platform::VideoFrame*>& pictures, TrackID track) {
    const auto it = track == kInvalidTrackID ? pictures.end() : pictures.find(track);
    return it == pictures.end() || !it->second || !it->second->pixels ? nullptr : it->second;
}

bool near(double a, double b) { return std::abs(a - b) < 1e-6; }

// A layer drawn as it is on every frame: not animated, moved, faded or shadowed.
bool unmoved(const Layer& layer) {
    return layer.animations.empty() && layer.opacity == 1 && layer.scale == 1 && layer.translation.isNull() &&
           !layer.shadow;
}

// The picture scaled and moved only: kept upright, neither turned, sheared nor flipped.
bool uprightScale(const QTransform& transform) {
    // Qt orders the transform types from none through move and scale to rotation and shear. A half
    // turn or a flip can still count as a scale with negative factors, so both factors must also
    // be positive.
    return transform.type() <= QTransform::TxScale && transform.m11() > 0 && transform.m22() > 0;
}

} // namespace

// Decides whether an overlay tree can be reduced to a fixed backdrop with the video on one card
// above it. No value means it cannot; a result without a layer tree beneath means there is no
// overlay and the picture goes straight onto black.
std::optional<FramedPictureCompositor::LayerCanvas> FramedPictureCompositor::layerCanvas(
    QSize canvas, const std::shared_ptr<const Layer>& overlay) {
    if (!overlay) return LayerCanvas{.canvas = canvas};
    const Layer& root = *overlay;
    const Rect& frame = root.frame;
    // The root has to fill the canvas unclipped and unanimated. It also needs a sublayer, because
    // the last one is read next.
    if (!unmoved(root) || root.showsVideo || (root.clipsToBounds && root.cornerRadius > 0) || root.sublayers.empty() ||
        !near(frame.x, 0) || !near(frame.y, 0) || !near(frame.width, canvas.width()) ||
        !near(frame.height, canvas.height()))
        return std::nullopt;
    // The last sublayer is drawn on top, so a video layer there has nothing over it that would
    // have to be drawn again on each frame.
    const Layer& video = root.sublayers.back();
    if (!video.showsVideo || !unmoved(video) || !video.sublayers.empty() || video.backgroundColor || video.gradient ||
        video.gravity != ContentsGravity::resize || (video.cornerRadius > 0 && !video.clipsToBounds))
        return std::nullopt;
    // The layers below the video must be static because they are painted once and then reused for
    // all frames.
    if (!std::all_of(root.sublayers.begin(), root.sublayers.end() - 1, [](const Layer& layer) { return layer.isStatic(); }))
        return std::nullopt;
    const QRectF card = imageRect(video.frame, canvas.height());
    const QRectF shown = video.contentsRect;
    // The card must show exactly the part of the frame that lies under it. On a 1000x500 canvas a
    // card at (100, 50) of 800x400 needs the contents rectangle (0.1, 0.1, 0.8, 0.8); another one
    // would mean scaling the frame a second time.
    if (!near(shown.x() * canvas.width(), card.x()) || !near(shown.y() * canvas.height(), card.y()) ||
        !near(shown.width() * canvas.width(), card.width()) || !near(shown.height() * canvas.height(), card.height()))
        return std::nullopt;
    // The tree is copied before the video layer is taken off, so the shared overlay stays
    // unchanged.
    auto under = std::make_shared<Layer>(root);
    under->sublayers.pop_back();
    return LayerCanvas{.canvas = canvas, .under = std::move(under), .card = card, .radius = video.cornerRadius};
}

// Returns null unless each instruction can be drawn by this compositor, so the choice is made for
// the whole composition before its first frame.
std::unique_ptr<FramedPictureCompositor> FramedPictureCompositor::make(platform::ColorMatrix matrix,
                                                                       const VideoComposition& video,
                                                                       const DesktopPicture& desktop) {
    // 4:2:0 takes whole 2x2 blocks: an odd canvas is composed through RGB.
    const int width = FrameStyleRenderer::pixelExtent(video.renderSize.width);
    const int height = FrameStyleRenderer::pixelExtent(video.renderSize.height);
    if (width % 2 || height % 2 || video.instructions.empty()) return nullptr;
    bool framed = false, layered = false;
    for (const auto& instruction : video.instructions) {
        if (dynamic_cast<const BrimlarkWebcamInstruction*>(instruction.get())) {
            framed = true;
            continue;
        }
        const auto* layers = dynamic_cast<const LayerCompositionInstruction*>(instruction.get());
        // More than one layer would need pictures stacked on each other, while drawWindow places a
        // single one.
        if (!layers || layers->layers.size() > 1) return nullptr;
        if (!layers->layers.empty() && !uprightScale(layers->layers.front().transform)) return nullptr;
        layered = true;
    }
    // The frame compositor's own frames have nothing drawn over them here.
    if (framed && video.overlay) return nullptr;
    auto compositor = std::make_unique<FramedPictureCompositor>(matrix, desktop);
    if (layered) {
        // compose() refuses layer instructions unless this is set, so it is filled here before the
        // compositor is handed out.
        compositor->layers_ = layerCanvas(QSize(width, height), video.overlay);
        if (!compositor->layers_) return nullptr;
    }
    return compositor;
}

const platform::I420Planes& FramedPictureCompositor::backdrop(const BackdropKey& key, const std::function<QImage()>& draw) {
    // Drawn and converted once for as long as it stays the same; its RGB picture goes.
    if (backdropKey_ != key) {
        // Runs only when the key changes, so anything that affects the drawn picture must be in
        // the key or a stale backdrop is reused.
        const QImage picture = draw();
        backdrop_ = platform::newI420Picture(key.canvas.width(), key.canvas.height());
        const platform::I420Planes& p = backdrop_.planes;
        // The picture must have the key's canvas size and 32-bit pixels. The matrix is given at
        // construction and so is not part of the key.
        platform::convertBGRXToI420(picture.constBits(), static_cast<int>(picture.bytesPerLine()), p.width, p.height,
                                    p.y, p.yStride, p.u, p.chromaStride, p.v, p.chromaStride, matrix_);
        backdropKey_ = key;
    }
    return backdrop_.planes;
}

platform::NewI420Picture FramedPictureCompositor::drawWindow(const platform::VideoFrame* window, const QRectF& shape,
                                                             double radius, QSize canvas,
                                                             const std::function<QRectF(const QRectF& box)>& sourceOf) {
    // Reads the cached backdrop, so backdrop() has to be called for this frame first.
    const platform::I420Planes& under = backdrop_.planes;
    platform::NewI420Picture frame = frames_.take(canvas.width(), canvas.height());
    const platform::I420Planes& to = frame.planes;
    // The window scaled straight into its box; only the rounded edge is blended with the backdrop.
    const Outline* outline = window ? &outlineOf(card_, shape, radius > 0.5 ? radius : 0, canvas) : nullptr;
    const QRect box = outline ? outline->box : QRect();
    // The box is left out because it is filled just below. With no window, or a shape off the
    // canvas, the box is empty and the whole backdrop is copied.
    copyAround(under, to, box);
    if (!box.isEmpty()) {
        // The source function is called only for a window with a box to fill, which is why callers
        // without a window may pass an empty one. If scaling fails, the backdrop fills the box so
        // that no samples are left unwritten.
        if (platform::cropScaleI420(*window, cropWindow(sourceOf(QRectF(box))), planesIn(to, box)))
            blendEdges(planesIn(to, box), planesIn(under, box), *outline);
        else
            copyPlanes(planesIn(under, box), planesIn(to, box));
    }
    return frame;
}

// Chooses by the instruction's type. A layer instruction also needs the layer canvas that make()
// set up; without it, it is refused like an unknown kind.
platform::VideoFrame FramedPictureCompositor::compose(const VideoCompositionInstruction& instruction,
                                                      const std::map<TrackID, const platform::VideoFrame*>& pictures) {
    if (const auto* framed = dynamic_cast<const BrimlarkWebcamInstruction*>(&instruction))
        return composeFramed(*framed, pictures);
    if (const auto* layers = dynamic_cast<const LayerCompositionInstruction*>(&instruction); layers && layers_)
        return composeLayers(*layers, pictures);
    throw Error(BrimlarkWebcamCompositor::errorDomain, BrimlarkWebcamCompositor::foreignInstruction, "");
}

platform::VideoFrame FramedPictureCompositor::composeLayers(const LayerCompositionInstruction& instruction,
                                                            const std::map<TrackID, const platform::VideoFrame*>& pictures) {
    const LayerCanvas& layers = *layers_;
    // The key holds just the canvas and the layer flag, since the layer tree is fixed once make()
    // has returned. The flag keeps it apart from the framed backdrops that use the same single
    // cache.
    backdrop({.canvas = layers.canvas, .ofLayers = true}, [&] {
        if (layers.under) return LayerTreePainter(layers.under).paint(QImage(), 0);
        QImage black(layers.canvas, BrimlarkWebcamCompositor::pixelFormat);
        black.fill(Qt::black);
        return black;
    });
    const LayerInstruction* layer = instruction.layers.empty() ? nullptr : &instruction.layers.front();
    // make() tests its own instructions this way, but compose() can be handed another one, so the
    // test is repeated before the transform is relied on.
    if (instruction.layers.size() > 1 || (layer && !uprightScale(layer->transform)))
        throw Error(BrimlarkWebcamCompositor::errorDomain, BrimlarkWebcamCompositor::foreignInstruction, "");
    const platform::VideoFrame* window = layer ? pictureOf(pictures, layer->track) : nullptr;
    if (!window && layers.card) {
        // The card shows its place of the frame under it, which is black without a picture.
        if (!black_.frame.pixels) {
            // Two by two is the smallest 4:2:0 picture: four luma samples and one of each chroma.
            // Luma 16 with neutral chroma 128 is black in video range. It is made once and kept.
            black_ = platform::newI420Picture(2, 2);
            std::fill_n(black_.planes.y, 2 * black_.planes.yStride, std::uint8_t(16));
            *black_.planes.u = *black_.planes.v = 128;
        }
        // The whole tiny picture is the source whatever the box, so the card becomes black and
        // still gets its rounded, blended edge.
        return drawWindow(&black_.frame, *layers.card, layers.radius, layers.canvas,
                          [](const QRectF&) { return QRectF(0, 0, 2, 2); })
            .frame;
    }
    // With neither picture nor card the frame is the backdrop alone; the empty shape and function
    // are not used.
    if (!window) return drawWindow(nullptr, {}, 0, layers.canvas, {}).frame;
    const QRectF placed = layer->transform.mapRect(QRectF(0, 0, window->width, window->height));
    // Over a frame layer tree the picture shows only on the card.
    const QRectF shape = layers.card ? *layers.card : placed;
    // The area drawn is mapped back into the picture, so a picture smaller than its card would be
    // read beyond its edges. The tolerance absorbs rounding in the transform; without a card the
    // shape is the picture itself and passes.
    if (!placed.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(shape))
        throw Error(BrimlarkWebcamCompositor::errorDomain, BrimlarkWebcamCompositor::foreignInstruction,
                    "The picture does not cover its card.");
    // Takes canvas positions back to picture positions. With scale 0.5 and a move of 100, canvas x
    // 300 is picture x (300 - 100) / 0.5 = 400. Positive scale factors guarantee that the inverse
    // exists.
    const QTransform back = layer->transform.inverted();
    return drawWindow(window, shape, layers.card ? layers.radius : 0, layers.canvas,
                      [&](const QRectF& box) { return back.mapRect(box); })
        .frame;
}

platform::VideoFrame FramedPictureCompositor::composeFramed(const BrimlarkWebcamInstruction& framed,
                                                            const std::map<TrackID, const platform::VideoFrame*>& pictures) {
    const platform::VideoFrame* window = pictureOf(pictures, framed.windowTrackID);
    const platform::VideoFrame* camera = pictureOf(pictures, framed.webcamTrackID);
    const QSize canvas = WebcamFrameRenderer::canvasOf(framed);
    const Size canvasSize{static_cast<double>(canvas.width()), static_cast<double>(canvas.height())};
    const Rect card = FrameStyleRenderer::cardRect(framed.contentSize, canvasSize, framed.style);
    const bool cardFits = card.width > 2 && card.height > 2;

    // Whether a card is shown is part of the key, because the shadow belongs to the backdrop and
    // must go when the window has no picture.
    const BackdropKey key{framed.style, canvas, framed.contentSize, window && cardFits};
    // A temporary renderer is enough, as the converted planes are what is kept. The function
    // returns the image by value, and its shared pixels outlive the renderer.
    backdrop(key, [&] { return WebcamFrameRenderer(desktop_).backdrop(framed, canvas, key.withCard); });
    const QRectF cardShape = imageRect(card, canvas.height());
    const double cardRadius = FrameStyleRenderer::cardMetrics(framed.style, canvasSize).cornerRadius;
    const QSize windowSize = window ? QSize(window->width, window->height) : QSize();
    platform::NewI420Picture frame =
        drawWindow(cardFits ? window : nullptr, cardShape, cardRadius, canvas,
                   [&](const QRectF& box) { return fillSource(windowSize, cardShape, box); });
    const platform::I420Planes& to = frame.planes;

    // As in composeFrame, a missing window does not hide the camera; a card that is too small
    // does.
    if (!camera || !cardFits) return frame.frame;
    const Rect bubble = WebcamBubbleGeometry::bubbleRect(card, framed.options, framed.referenceWidth);
    if (bubble.width <= 2 || bubble.height <= 2) return frame.frame;
    const double radius = WebcamBubbleGeometry::cornerRadius(bubble, framed.options);
    const QRectF place = imageRect(bubble, canvas.height());
    const Outline& outline = outlineOf(bubble_, place, radius > 0.5 ? radius : 0, canvas);
    const QRect box = outline.box;
    if (box.isEmpty()) return frame.frame;
    // Mirrored about the centre line of the whole pixels the bubble covers, as
    // the compositor draws it: scaled as seen through the flip, then laid in
    // right to left.
    const QRect covered = place.toAlignedRect() & QRect(QPoint(0, 0), canvas);
    const double flipAxis = 2.0 * covered.left() + covered.width();
    const QRectF mirroredPlace(flipAxis - place.right(), place.top(), place.width(), place.height());
    // Must use the same axis as the place above, so that the two keep their relative position.
    // With covered pixels 11 to 21 the axis is 33, and the even box from 10 to 22 is seen from 11
    // to 23.
    const QRectF mirroredBox(flipAxis - box.left() - box.width(), box.top(), box.width(), box.height());
    const int width = box.width(), height = box.height();
    // One 4:2:0 picture takes one and a half bytes per pixel. The buffer holds two, the scaled
    // camera and a copy of what lies beneath, and is kept between frames to save allocations.
    const size_t pictureBytes = size_t(width) * size_t(height) * 3 / 2;
    scratch_.resize(2 * pictureBytes);
    // Taken after the resize, which may move the buffer and leave earlier pointers dangling.
    const platform::I420Planes seen = packedPlanes(scratch_.data(), width, height);
    const platform::I420Planes below = packedPlanes(scratch_.data() + pictureBytes, width, height);
    // Scaled into scratch memory before the frame is touched, so a failure returns the frame
    // complete, just without a bubble.
    if (!platform::cropScaleI420(*camera, cropWindow(fillSource(QSize(camera->width, camera->height), mirroredPlace,
                                                                mirroredBox)),
                                 seen))
        return frame.frame;
    const platform::I420Planes target = planesIn(to, box);
    // The window under the bubble exists only in this frame, so it is saved before the camera
    // overwrites it. The card needs no such copy, as its backdrop is cached.
    copyPlanes(target, below);
    const auto mirror = [](const std::uint8_t* from, int fromStride, std::uint8_t* to, int toStride, int columns, int rows) {
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* row = from + std::ptrdiff_t(y) * fromStride;
            // Reversing needs separate source and destination rows, which is why the camera is
            // scaled into scratch memory and not into the frame.
            std::reverse_copy(row, row + columns, to + std::ptrdiff_t(y) * toStride);
        }
    };
    mirror(seen.y, seen.yStride, target.y, target.yStride, width, height);
    // The box is even, so reversing half as many chroma samples keeps each one over its own 2x2
    // block.
    mirror(seen.u, seen.chromaStride, target.u, target.chromaStride, width / 2, height / 2);
    mirror(seen.v, seen.chromaStride, target.v, target.chromaStride, width / 2, height / 2);
    blendEdges(target, below, outline);
    return frame.frame;
}

// The thread may start running before the constructor returns. Members are initialised in the
// order they are declared, so whatever run() uses has to be declared before the thread.
BrimlarkWebcamCompositor::BrimlarkWebcamCompositor(const DesktopPicture& desktop)
    : renderer_(desktop), thread_([this] { run(); }) {}

BrimlarkWebcamCompositor::~BrimlarkWebcamCompositor() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that the worker cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_one();
    // Waits until the queued requests are answered too. The finish callbacks run on this thread,
    // so destroying the compositor from inside one would make the thread wait for itself.
    thread_.join();
}

// Queues the request and returns without drawing. Requests are answered one at a time in the order
// they came in.
void BrimlarkWebcamCompositor::startRequest(VideoCompositionRequest request) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(request));
    }
    wake_.notify_one();
}

void BrimlarkWebcamCompositor::run() {
    // Linux limits a thread name to 15 characters and refuses longer ones; this one has 14.
    pthread_setname_np(pthread_self(), "webcam-compose");
    for (;;) {
        // A new request for each round, so the source frames it holds are let go once it is
        // answered and not kept while waiting for the next.
        VideoCompositionRequest request;
        {
            // Held just long enough to take one request, so callers can queue more while a frame
            // is being drawn.
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and every request taken is answered
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        answer(request);
    }
}

// Each way out below calls finish once, with an error or a frame. The renderer and its caches are
// used from the worker thread alone and therefore need no lock.
void BrimlarkWebcamCompositor::answer(VideoCompositionRequest& request) {
    if (!request.finish) return;
    // A missing instruction gives a null pointer here as well and is answered like one of another
    // kind.
    const auto* instruction = dynamic_cast<const BrimlarkWebcamInstruction*>(request.instruction.get());
    if (!instruction) return request.finish(Error(errorDomain, foreignInstruction, ""));
    std::optional<QImage> buffer = request.newPixelBuffer ? request.newPixelBuffer() : std::nullopt;
    if (!buffer) return request.finish(Error(errorDomain, noPixelBuffer, ""));
    const QImage* camera =
        instruction->webcamTrackID == kInvalidTrackID ? nullptr : request.sourceFrame(instruction->webcamTrackID);
    // A window track without a frame at this time is passed as null, which leaves the plain
    // background and any camera bubble.
    renderer_.composeFrame(request.sourceFrame(instruction->windowTrackID), camera, *instruction, *buffer);
    request.finish(std::move(*buffer));
}

} // namespace brimlark
