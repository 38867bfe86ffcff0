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
    const double s = std::max(target.width() / image.width(), target.height() / image.height());
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    return QRectF(centre.x() + (draw.left() - target.center().x()) / s,
                  centre.y() + (draw.top() - target.center().y()) / s, draw.width() / s, draw.height() / s);
}

// A rounded rectangle's outline over whole pixels: which pixels of its box are
// only partly (or not at all) inside, and by how much.
WebcamFrameRenderer::Outline roundedOutline(const QRectF& shape, double radius, QSize canvas) {
    WebcamFrameRenderer::Outline outline;
    outline.box = shape.toAlignedRect() & QRect(QPoint(0, 0), canvas);
    if (outline.box.isEmpty()) return outline;
    QImage mask(outline.box.size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-outline.box.topLeft());
        QPainterPath path;
        path.addRoundedRect(shape, std::min(shape.width() / 2, radius), std::min(shape.height() / 2, radius));
        painter.fillPath(path, Qt::white);
    }
    for (int y = 0; y < mask.height(); ++y) {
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
        const int x = outline.box.left() + pixel.offset % width, y = outline.box.top() + pixel.offset / width;
        auto* drawn = reinterpret_cast<QRgb*>(target.scanLine(y)) + x;
        const QRgb below = reinterpret_cast<const QRgb*>(under.constScanLine(y - underOrigin.y()))[x - underOrigin.x()];
        const unsigned c = pixel.coverage, rest = 255 - c;
        auto mix = [&](unsigned a, unsigned b) { return (a * c + b * rest + 127) / 255; };
        *drawn = qRgba(mix(qRed(*drawn), qRed(below)), mix(qGreen(*drawn), qGreen(below)),
                       mix(qBlue(*drawn), qBlue(below)), mix(qAlpha(*drawn), qAlpha(below)));
    }
}

} // namespace

BrimlarkWebcamInstruction::BrimlarkWebcamInstruction(MediaTimeRange timeRange, TrackID windowTrackID,
                                                     TrackID webcamTrackID, FrameStyle style, RecordingOptions options,
                                                     Size renderSize, Size contentSize, double referenceWidth)
    : timeRange(timeRange), windowTrackID(windowTrackID), webcamTrackID(webcamTrackID), style(std::move(style)),
      options(std::move(options)), renderSize(renderSize), contentSize(contentSize), referenceWidth(referenceWidth) {}

std::vector<TrackID> BrimlarkWebcamInstruction::requiredSourceTrackIDs() const {
    if (webcamTrackID == kInvalidTrackID) return {windowTrackID};
    return {windowTrackID, webcamTrackID};
}

Rect WebcamBubbleGeometry::bubbleRect(const Rect& card, const RecordingOptions& options, double referenceWidth) {
    const double w = card.width, h = card.height;
    if (w <= 2 || h <= 2) return {};
    const double k = w / std::max(referenceWidth, 1.0);
    const double b = std::min(std::max(k * static_cast<double>(options.webcamSize), 0.08 * w), 0.75 * w);
    const bool portrait = options.webcamShape == "rounded-portrait-3x4";
    const double bubbleHeight = portrait ? b * 4 / 3 : b;
    const double m = 0.04 * w;
    // An unknown position keeps the bottom right.
    const auto corner = parseWebcamCorner(options.webcamPosition).value_or(WebcamCorner::bottomRight);
    const bool left =
        corner == WebcamCorner::topLeft || corner == WebcamCorner::bottomLeft || corner == WebcamCorner::leftEdge;
    const bool top = corner == WebcamCorner::topLeft || corner == WebcamCorner::topRight;
    return {card.minX() + (left ? m : w - m - b), card.minY() + (top ? h - m - bubbleHeight : m), b, bubbleHeight};
}

double WebcamBubbleGeometry::cornerRadius(const Rect& bubble, const RecordingOptions& options) {
    return WebcamGeometry::cornerRadius(webcamShapeOrCircle(options.webcamShape), bubble.width, bubble.height);
}

WebcamFrameRenderer::WebcamFrameRenderer(const DesktopPicture& desktop) : desktop_(desktop) {}

WebcamFrameRenderer::CardShadow WebcamFrameRenderer::cardShadow(const Rect& card,
                                                                const FrameStyleRenderer::CardMetrics& metrics) {
    const double sigma = std::max(metrics.pad * 0.26, 6.0);
    const double drop = metrics.pad * 0.12;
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
    const int width = std::max(1, static_cast<int>(std::lround(card.width)));
    const int height = std::max(1, static_cast<int>(std::lround(card.height)));
    QImage shape(width, height, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width, height), std::min(width / 2.0, metrics.cornerRadius),
                            std::min(height / 2.0, metrics.cornerRadius));
        painter.fillPath(path, Qt::black);
    }
    const int margin = static_cast<int>(std::ceil(3 * shadow.sigma));
    const QImage blurred =
        tintedImage(gaussianBlur(coverageOf(shape, 0.22f), shadow.sigma, margin), Qt::black);
    const double canvasHeight = base.height();
    QPainter painter(&base);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(imageRect(shadow.extent, canvasHeight));
    painter.drawImage(QPointF(card.minX() - margin, canvasHeight - (card.minY() + height) - margin + shadow.drop),
                      blurred);
}

const QImage& WebcamFrameRenderer::background(const FrameStyle& style, QSize canvas) {
    if (backgroundKey_ == style.background && backgroundSize_ == canvas) return background_;
    const auto image = FrameStyleRenderer::backgroundImage(
        style, Size{static_cast<double>(canvas.width()), static_cast<double>(canvas.height())}, desktop_);
    if (image) {
        background_ = image->convertToFormat(BrimlarkWebcamCompositor::pixelFormat);
    } else {
        background_ = QImage(canvas, BrimlarkWebcamCompositor::pixelFormat);
        background_.fill(Qt::black);
    }
    backgroundKey_ = style.background;
    backgroundSize_ = canvas;
    return background_;
}

const WebcamFrameRenderer::CardLayer& WebcamFrameRenderer::cardLayer(const BrimlarkWebcamInstruction& instruction,
                                                                     QSize canvas) {
    if (card_ && card_->style == instruction.style && card_->canvas == canvas && card_->content == instruction.contentSize)
        return *card_;
    const Size canvasSize{static_cast<double>(canvas.width()), static_cast<double>(canvas.height())};
    CardLayer layer{instruction.style, canvas, instruction.contentSize, {}, {}, {}};
    layer.card = FrameStyleRenderer::cardRect(instruction.contentSize, canvasSize, instruction.style);
    const auto metrics = FrameStyleRenderer::cardMetrics(instruction.style, canvasSize);
    layer.base = background(instruction.style, canvas);
    if (instruction.style.shadow) drawCardShadow(layer.base, layer.card, metrics);
    // Corners of 0.5 pixels or less are drawn square; the outline then only
    // blends the card's fractional edges.
    const double radius = metrics.cornerRadius > 0.5 ? metrics.cornerRadius : 0;
    layer.outline = roundedOutline(imageRect(layer.card, canvas.height()), radius, canvas);
    card_ = std::move(layer);
    return *card_;
}

const WebcamFrameRenderer::BubbleLayer& WebcamFrameRenderer::bubbleLayer(const Rect& bubble, double radius,
                                                                         QSize canvas) {
    if (bubble_ && bubble_->bubble == bubble && bubble_->radius == radius && bubble_->canvas == canvas)
        return *bubble_;
    bubble_ = BubbleLayer{bubble, radius, canvas,
                          roundedOutline(imageRect(bubble, canvas.height()), radius > 0.5 ? radius : 0, canvas)};
    return *bubble_;
}

void WebcamFrameRenderer::composeFrame(const QImage* window, const QImage* camera,
                                       const BrimlarkWebcamInstruction& instruction, QImage& target) {
    const QSize canvas(FrameStyleRenderer::pixelExtent(instruction.renderSize.width),
                       FrameStyleRenderer::pixelExtent(instruction.renderSize.height));
    const Size canvasSize{static_cast<double>(canvas.width()), static_cast<double>(canvas.height())};
    if (target.size() != canvas || target.format() != BrimlarkWebcamCompositor::pixelFormat)
        target = QImage(canvas, BrimlarkWebcamCompositor::pixelFormat);

    const Rect card = FrameStyleRenderer::cardRect(instruction.contentSize, canvasSize, instruction.style);
    const bool cardFits = card.width > 2 && card.height > 2;
    const CardLayer* layer = window && cardFits ? &cardLayer(instruction, canvas) : nullptr;
    const QImage& base = layer ? layer->base : background(instruction.style, canvas);
    std::memcpy(target.bits(), base.constBits(), static_cast<size_t>(target.sizeInBytes()));

    if (layer && !window->isNull()) {
        const QRect box = layer->outline.box;
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(box), *window, fillSource(window->size(), imageRect(card, canvas.height()), box));
        painter.end();
        keepInsideOutline(target, layer->base, QPoint(0, 0), layer->outline);
    }

    if (!camera || camera->isNull() || !cardFits) return;
    const Rect bubble = WebcamBubbleGeometry::bubbleRect(card, instruction.options, instruction.referenceWidth);
    if (bubble.width <= 2 || bubble.height <= 2) return;
    const BubbleLayer& bubbleLayer =
        this->bubbleLayer(bubble, WebcamBubbleGeometry::cornerRadius(bubble, instruction.options), canvas);
    const QRect box = bubbleLayer.outline.box;
    underBubble_ = target.copy(box);
    // Mirrored, like a mirror the presenter looks into: drawn through a flip
    // about the box's own vertical centre line.
    const QRectF place = imageRect(bubble, canvas.height());
    const double flipAxis = 2.0 * box.left() + box.width();
    const QRectF mirroredPlace(flipAxis - place.right(), place.top(), place.width(), place.height());
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(flipAxis, 0);
    painter.scale(-1, 1);
    painter.drawImage(QRectF(box), *camera, fillSource(camera->size(), mirroredPlace, box));
    painter.end();
    keepInsideOutline(target, underBubble_, box.topLeft(), bubbleLayer.outline);
}

BrimlarkWebcamCompositor::BrimlarkWebcamCompositor(const DesktopPicture& desktop)
    : renderer_(desktop), thread_([this] { run(); }) {}

BrimlarkWebcamCompositor::~BrimlarkWebcamCompositor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void BrimlarkWebcamCompositor::startRequest(VideoCompositionRequest request) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(request));
    }
    wake_.notify_one();
}

void BrimlarkWebcamCompositor::run() {
    pthread_setname_np(pthread_self(), "webcam-compose");
    for (;;) {
        VideoCompositionRequest request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and every request taken is answered
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        answer(request);
    }
}

void BrimlarkWebcamCompositor::answer(VideoCompositionRequest& request) {
    if (!request.finish) return;
    const auto* instruction = dynamic_cast<const BrimlarkWebcamInstruction*>(request.instruction.get());
    if (!instruction) return request.finish(Error(errorDomain, foreignInstruction, ""));
    std::optional<QImage> buffer = request.newPixelBuffer ? request.newPixelBuffer() : std::nullopt;
    if (!buffer) return request.finish(Error(errorDomain, noPixelBuffer, ""));
    const QImage* camera =
        instruction->webcamTrackID == kInvalidTrackID ? nullptr : request.sourceFrame(instruction->webcamTrackID);
    renderer_.composeFrame(request.sourceFrame(instruction->windowTrackID), camera, *instruction, *buffer);
    request.finish(std::move(*buffer));
}

} // namespace brimlark
