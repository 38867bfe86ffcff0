/*
 * Holds a picture and the edits laid over it, turns pointer events into those edits, and paints
 * the result for the screen or as a flattened image. Pointer calls dispatch on the active tool:
 * strokes and texts end up in one annotation list, blur in a separate layer over the untouched
 * picture, and a text selection goes to a worker whose outcome returns to the main thread. Points
 * arrive in canvas coordinates, where frame mode shifts the picture by the frame's pad. Listeners
 * hear of content changes, redraws, the text field and recognition through optional callbacks. A
 * stroke is expected as press, drags, release, with the tool unchanged in between.
 */
#include "EditorCanvasModel.h"

#include "app/composition/GaussianBlur.h"
#include "app/controls/Theme.h"
#include "app/core/SharedUtilities.h"
#include "app/editors/BlurStrokeRenderer.h"
#include "platform/foundation/Error.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <QThreadPool>

#include <cmath>

namespace brimlark {
namespace {

// Smallest selection side in canvas units, tested after the selection is cut to the picture; the
// pixel minimum below is tested again on the rounded crop.
constexpr double kMinimumSelectionPoints = 8;
constexpr int kMinimumSelectionPixels = 4;

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// The opacity replaces the colour's own alpha. The path is stroked in one go, so a translucent
// stroke that crosses itself does not darken at the crossing.
void strokePath(QPainter& painter, const QPainterPath& path, const QColor& color, double width, double opacity) {
    QPen pen(withOpacity(color, opacity), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.strokePath(path, pen);
}

// Filled glyphs with a thin dark outline, readable on light and dark pictures. The
// text is drawn as glyph outlines: what people type is never interpreted as markup.
void drawText(QPainter& painter, const TextAnnotation& text) {
    const QFont font = EditorCanvasModel::textFont(text.fontSize);
    QPainterPath glyphs;
    // addText places the baseline at the given point, so the ascent is added to make text.point
    // the top left corner, which is also what textAnnotationAt assumes.
    glyphs.addText(text.point + QPointF(0, QFontMetricsF(font).ascent()), font, text.string);
    painter.fillPath(glyphs, text.color);
    // The outline grows with the text: at font size 50 it is 1 wide.
    painter.strokePath(glyphs, QPen(QColor::fromRgbF(0, 0, 0, 0.7f), 0.02 * text.fontSize));
}

// Inside the picture: its left and top edges belong to it, its right and bottom edges do not.
bool insideImage(QPointF point, QRectF image) {
    return point.x() >= image.left() && point.x() < image.right() && point.y() >= image.top() &&
           point.y() < image.bottom();
}

} // namespace

QColor EditorCanvasModel::systemRed() { return QColor(255, 59, 48); }
QColor EditorCanvasModel::systemYellow() { return QColor(255, 204, 0); }

QFont EditorCanvasModel::textFont(double fontSize) {
    return controlFont(static_cast<int>(std::lround(fontSize)), QFont::DemiBold);
}

// Anything that is not a stroke is taken to be a text; a further annotation type added to the
// variant would make std::get throw here until it gets its own branch.
void drawAnnotation(QPainter& painter, const EditorAnnotation& annotation) {
    if (const auto* stroke = std::get_if<StrokeAnnotation>(&annotation))
        strokePath(painter, stroke->path, stroke->color, stroke->width, stroke->opacity);
    else
        drawText(painter, std::get<TextAnnotation>(annotation));
}

// lifetime_ holds the one strong pointer to this model. Workers keep weak ones, which expire when
// the model is destroyed.
EditorCanvasModel::EditorCanvasModel(QImage image)
    : baseImage_(std::move(image)), lifetime_(std::make_shared<EditorCanvasModel*>(this)) {
    // With a ratio of 1, drawing at a point covers one canvas unit per pixel; a picture marked
    // with ratio 2 would otherwise come out at half its pixel size.
    baseImage_.setDevicePixelRatio(1);
}

void drawGradientBackground(QPainter& painter, const FrameGradient& gradient, const QRectF& rect) {
    const auto [start, end] = gradient.endPoints(rect);
    QLinearGradient linear(start, end);
    linear.setColorAt(0, gradient.start);
    linear.setColorAt(1, gradient.end);
    // Parts of the rectangle that lie beyond the gradient's end points take the nearer end colour.
    linear.setSpread(QGradient::PadSpread);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.fillRect(rect, linear);
    painter.restore();
}

QSizeF EditorCanvasModel::canvasSize() const {
    const QSize image = imagePixelSize();
    return isFrameMode_ ? frameGeometry().canvasSize(image) : QSizeF(image);
}

// Rounds up so that a fractional canvas keeps its last partial row and column: 100.2 wide becomes
// 101.
QSize EditorCanvasModel::canvasPixelSize() const {
    const QSizeF size = canvasSize();
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

// The picture's place on the canvas: at the origin without a frame, moved right and down by the
// pad with one. Code that goes from canvas to picture coordinates subtracts this top left corner.
QRectF EditorCanvasModel::imageRect() const {
    const double pad = isFrameMode_ ? frameGeometry().pad : 0;
    return {QPointF(pad, pad), QSizeF(imagePixelSize())};
}

void EditorCanvasModel::toggleFrameMode() {
    assertMainThread();
    isFrameMode_ = !isFrameMode_;
    changed();
    // A gradient is picked only the first time the frame is turned on. Turning it off keeps the
    // gradient, so turning it on again brings the same one back.
    if (isFrameMode_ && !currentGradient_) {
        const auto pick = FrameGradient::random(std::nullopt, gradientGenerator);
        currentGradient_ = pick.gradient;
        currentGradientIndex_ = pick.presetIndex;
    }
    redraw();
    frameGradientChanged();
}

void EditorCanvasModel::regenerateFrameGradient() {
    assertMainThread();
    if (!isFrameMode_) return;
    const auto pick = FrameGradient::random(currentGradientIndex_, gradientGenerator);
    currentGradient_ = pick.gradient;
    currentGradientIndex_ = pick.presetIndex;
    redraw();
    frameGradientChanged();
    changed();
}

// Listeners get no gradient while the frame is off, even though the last one is still stored.
void EditorCanvasModel::frameGradientChanged() {
    if (onFrameGradientChanged) onFrameGradientChanged(isFrameMode_ ? currentGradient_ : std::nullopt);
}

void EditorCanvasModel::changed() {
    if (onContentChanged) onContentChanged();
}

void EditorCanvasModel::redraw() {
    if (onNeedsDisplay) onNeedsDisplay();
}

// MARK: pointer

bool EditorCanvasModel::pointerDown(QPointF point) {
    assertMainThread();
    switch (activeTool) {
    case EditorTool::none: {
        // Without a tool, a press can only pick up a text; false tells the caller that the press
        // hit none.
        const auto index = textAnnotationAt(point);
        if (!index) return false;
        draggingTextIndex_ = index;
        dragStartPoint_ = point;
        // The text's origin and the press point are both remembered, so each drag sets the
        // position from the start of the gesture and rounding cannot build up over many moves.
        dragStartTextOrigin_ = std::get<TextAnnotation>(annotations_[*index]).point;
        return true;
    }
    case EditorTool::draw:
    case EditorTool::highlight:
        liveStroke_ = QPainterPath(point);
        liveStrokeStart_ = point;
        redraw();
        return true;
    case EditorTool::text:
        if (const auto index = textAnnotationAt(point)) {
            // Pressing an existing text takes it out of the list and into the field. It is copied
            // first because the erase destroys the original. Once committed it is appended, so it
            // then lies on top and is the first to be undone.
            TextAnnotation lifted = std::get<TextAnnotation>(annotations_[*index]);
            annotations_.erase(annotations_.begin() + static_cast<std::ptrdiff_t>(*index));
            changed();
            // The lift subtracted here is added back by commitActiveText, so an unedited text
            // returns to its place: with a lift of 4, a text at y 50 opens at 46 and is stored at
            // 50 again.
            openTextField(lifted.point - QPointF(0, kTextFieldLift), lifted.string, lifted.color, lifted.fontSize);
        } else {
            openTextField(point, QString(), strokeColor, kTextFontSize);
        }
        return true;
    case EditorTool::blur:
        if (insideImage(point, imageRect())) {
            // Saves the layer as it was before the first dab, so the dabs that follow this press
            // are undone together. For a first stroke the saved value is empty.
            blurUndoStack_.push_back(blurLayer_);
            lastBlurPoint_.reset();
            paintBlurDab(point);
        }
        return true;
    case EditorTool::ocr:
        ocrSelectionStart_ = point;
        ocrSelectionCurrent_ = point;
        redraw();
        return true;
    }
    return false;
}

bool EditorCanvasModel::pointerDragged(QPointF point, bool shiftHeld) {
    assertMainThread();
    switch (activeTool) {
    case EditorTool::none: {
        // The list may have shrunk since the press, for instance through an undo, so the index is
        // checked again before use.
        if (!draggingTextIndex_ || *draggingTextIndex_ >= annotations_.size()) return false;
        auto* text = std::get_if<TextAnnotation>(&annotations_[*draggingTextIndex_]);
        if (!text) return false;
        text->point = dragStartTextOrigin_ + (point - dragStartPoint_);
        changed();
        redraw();
        return true;
    }
    case EditorTool::text:
        return false;
    case EditorTool::draw:
    case EditorTool::highlight:
        if (liveStroke_) {
            // Shift draws one straight segment from the press point; letting go of Shift
            // continues freehand from where that segment ends.
            if (shiftHeld) liveStroke_ = QPainterPath(liveStrokeStart_);
            liveStroke_->lineTo(point);
            redraw();
        }
        return true;
    case EditorTool::blur:
        paintBlurDab(point);
        return true;
    case EditorTool::ocr:
        ocrSelectionCurrent_ = point;
        redraw();
        return true;
    }
    return false;
}

bool EditorCanvasModel::pointerUp(QPointF) {
    assertMainThread();
    switch (activeTool) {
    case EditorTool::none:
        draggingTextIndex_.reset();
        return true;
    case EditorTool::text:
        return false;
    case EditorTool::draw:
    case EditorTool::highlight:
        if (liveStroke_) {
            // Only the pen takes the chosen stroke colour; the highlighter is always yellow, and
            // wider or narrower by its own constant.
            const bool pen = activeTool == EditorTool::draw;
            annotations_.push_back(StrokeAnnotation{
                .path = *liveStroke_,
                .color = pen ? strokeColor : systemYellow(),
                .width = pen ? kPenWidth : kHighlighterWidth,
                .opacity = pen ? 1.0 : kHighlighterOpacity,
            });
            // The stroke now lives in the annotation list; left here as well, it would be painted
            // twice, which would show on a translucent highlight.
            liveStroke_.reset();
            changed();
            redraw();
        }
        return true;
    case EditorTool::blur:
        lastBlurPoint_.reset();
        return true;
    case EditorTool::ocr:
        finalizeOCRSelection();
        return true;
    }
    return false;
}

// MARK: texts

std::optional<std::size_t> EditorCanvasModel::textAnnotationAt(QPointF point) const {
    // Runs from the newest annotation to the oldest, so where texts overlap the one painted on top
    // is hit. The decrement inside the condition keeps the unsigned index from wrapping at zero.
    for (std::size_t i = annotations_.size(); i-- > 0;) {
        const auto* text = std::get_if<TextAnnotation>(&annotations_[i]);
        if (!text) continue;
        // Measured with the font drawText uses, so the hit box follows the glyphs; a different
        // font here would let the two drift apart.
        const QSizeF size = QFontMetricsF(textFont(text->fontSize)).size(Qt::TextSingleLine, text->string);
        const QRectF box = QRectF(text->point, size).adjusted(-kTextHitMargin, -kTextHitMargin, kTextHitMargin,
                                                              kTextHitMargin);
        if (box.contains(point)) return i;
    }
    return std::nullopt;
}

void EditorCanvasModel::openTextField(QPointF origin, QString text, QColor color, double fontSize) {
    // At most one field is open: the previous one is stored first. Listeners are then called
    // twice, once for the closing and once for the new field.
    commitActiveText();
    activeTextField_ = ActiveTextField{origin, std::move(text), color, fontSize};
    if (onTextFieldChanged) onTextFieldChanged();
}

void EditorCanvasModel::setActiveText(const QString& text) {
    if (!activeTextField_) return;
    activeTextField_->text = text;
    changed();
}

void EditorCanvasModel::commitActiveText() {
    assertMainThread();
    if (!activeTextField_) return;
    // The field is emptied before any callback runs, so a listener sees it closed, and a commit
    // made from within the callback returns at once instead of storing the text twice.
    const ActiveTextField field = *std::exchange(activeTextField_, std::nullopt);
    if (onTextFieldChanged) onTextFieldChanged();
    if (field.text.isEmpty()) return;  // blanks are a text and stay
    annotations_.push_back(TextAnnotation{
        .point = field.origin + QPointF(0, kTextFieldLift),
        .string = field.text,
        .color = field.color.isValid() ? field.color : strokeColor,
        .fontSize = kTextFontSize,
    });
    changed();
    redraw();
}

void EditorCanvasModel::cancelActiveText() {
    if (!activeTextField_) return;
    // An empty text is dropped by the commit, so cancelling shares its closing and notification
    // without adding an annotation.
    activeTextField_->text.clear();
    commitActiveText();
}

// MARK: blur

void EditorCanvasModel::paintBlurDab(QPointF point) {
    if (!insideImage(point, imageRect())) {
        lastBlurPoint_.reset();  // the stroke is broken here and starts a new segment on re-entry
        return;
    }
    const QSize size = imagePixelSize();
    // The blurred copy of the whole picture is made at the first dab and kept; later dabs only
    // reveal more of it.
    if (!prebakedBlurredImage_) {
        prebakedBlurredImage_ = BlurStrokeRenderer::makeBlurredSource(baseImage_, size);
        if (!prebakedBlurredImage_) return;
    }
    // The layer is kept in picture coordinates, so blur stays on the same spot of the picture when
    // the frame is switched on or off. With a pad of 40, canvas point (50, 60) becomes (10, 20).
    const QPointF position = point - imageRect().topLeft();
    // The first dab of a segment has no previous position and starts from its own, which gives
    // length 0 and leads to the round dot below.
    const QPointF from = lastBlurPoint_.value_or(position);
    if (size.width() > 0 && size.height() > 0) {
        // Each dab builds the whole layer anew: the blurred copy shows through the brush's
        // path from the previous position, on top of what was revealed before.
        QImage layer(size, QImage::Format_ARGB32_Premultiplied);
        if (!layer.isNull()) {
            layer.fill(Qt::transparent);
            QPainter painter(&layer);
            painter.setRenderHint(QPainter::Antialiasing);
            if (blurLayer_) painter.drawImage(QPointF(0, 0), *blurLayer_);
            const double radius = BlurStrokeRenderer::brushRadius(size.width());
            QPainterPath brush;
            // A segment this short has no useful direction to stroke, so a circle is used instead.
            // Otherwise the round caps make a capsule: from (10, 10) to (30, 10) with radius 8 it
            // spans x 2 to 38 and y 2 to 18.
            if (QLineF(from, position).length() >= 0.01) {
                QPainterPath segment(from);
                segment.lineTo(position);
                QPainterPathStroker stroker;
                stroker.setWidth(2 * radius);
                stroker.setCapStyle(Qt::RoundCap);
                brush = stroker.createStroke(segment);
            } else {
                brush.addEllipse(position, radius, radius);
            }
            // With winding fill, overlapping parts of the brush outline count as inside; the
            // odd-even rule could leave holes there.
            brush.setFillRule(Qt::WindingFill);
            painter.setClipPath(brush);
            painter.drawImage(QPointF(0, 0), *prebakedBlurredImage_);
            // The painter has to let go of the layer before it is moved into the member.
            painter.end();
            blurLayer_ = std::move(layer);
        }
    }
    lastBlurPoint_ = position;
    changed();
    redraw();
}

// MARK: undo

void EditorCanvasModel::undoLastEdit() {
    assertMainThread();
    // Annotations are undone first, newest to oldest, and blur strokes once no annotation is left,
    // whatever order they were made in.
    if (!annotations_.empty()) {
        annotations_.pop_back();
    } else if (!blurUndoStack_.empty()) {
        // The saved value may be empty, which takes the blur away entirely.
        blurLayer_ = std::move(blurUndoStack_.back());
        blurUndoStack_.pop_back();
    } else {
        return;
    }
    changed();
    redraw();
}

void EditorCanvasModel::clearAllEdits() {
    if (annotations_.empty() && !blurLayer_) return;
    changed();
    annotations_.clear();
    blurLayer_.reset();
    // The saved layers go as well, so a clear cannot be undone.
    blurUndoStack_.clear();
    lastBlurPoint_.reset();
    redraw();
}

// MARK: text extraction

std::optional<QRectF> EditorCanvasModel::ocrSelection() const {
    if (!ocrSelectionStart_ || !ocrSelectionCurrent_) return std::nullopt;
    // Normalizing allows a drag in any direction: from (50, 40) to (10, 20) gives the rectangle at
    // (10, 20), 40 wide and 20 high.
    return QRectF(*ocrSelectionStart_, *ocrSelectionCurrent_).normalized();
}

void EditorCanvasModel::finalizeOCRSelection() {
    // Read before the two points are reset, since it is computed from them. The reset and redraw
    // come before any early return, so the selection rectangle disappears however this ends.
    const auto selection = ocrSelection();
    ocrSelectionStart_.reset();
    ocrSelectionCurrent_.reset();
    redraw();
    if (!selection) return;

    // A selection wholly outside the picture leaves an empty intersection and is reported as too
    // small.
    const QRectF inImage = selection->intersected(imageRect());
    if (inImage.width() < kMinimumSelectionPoints || inImage.height() < kMinimumSelectionPoints) {
        finishOCR(std::nullopt, QStringLiteral("Selection too small."));
        return;
    }
    const QImage& bitmap = baseImage_;
    if (bitmap.isNull()) {
        finishOCR(std::nullopt, QStringLiteral("Could not read image."));
        return;
    }
    const QRectF local = inImage.translated(-imageRect().topLeft());
    const double scaleX = static_cast<double>(bitmap.width()) / imagePixelSize().width();
    const double scaleY = static_cast<double>(bitmap.height()) / imagePixelSize().height();
    const QRectF scaled(local.x() * scaleX, local.y() * scaleY, local.width() * scaleX, local.height() * scaleY);
    const QRectF bounded = scaled.intersected(QRectF(bitmap.rect()));
    // Rounds outwards so that partly covered pixels are kept. QRect's corner is inclusive, hence
    // the minus one: 10.2 to 30.5 becomes pixels 10 to 30, 21 wide.
    const QRect pixels(QPoint(static_cast<int>(std::floor(bounded.left())), static_cast<int>(std::floor(bounded.top()))),
                       QPoint(static_cast<int>(std::ceil(bounded.right())) - 1,
                              static_cast<int>(std::ceil(bounded.bottom())) - 1));
    if (pixels.width() < kMinimumSelectionPixels || pixels.height() < kMinimumSelectionPixels) {
        finishOCR(std::nullopt, QStringLiteral("Selection too small."));
        return;
    }
    // The copy has its own pixels, so the worker does not depend on the model's picture.
    QImage cropped = bitmap.copy(pixels);
    if (cropped.isNull()) {
        finishOCR(std::nullopt, QStringLiteral("Could not crop selection."));
        return;
    }
    if (onStatusUpdate) onStatusUpdate(QStringLiteral("Extracting text…"));
    runOCR(std::move(cropped));
}

void EditorCanvasModel::runOCR(QImage image) {
    // Recognition blocks for a while, so it runs on a worker; its outcome comes back to the
    // main thread and is dropped when the canvas has gone meanwhile.
    std::weak_ptr<EditorCanvasModel*> canvas = lifetime_;
    // A shared pointer keeps the recognizer alive through the job, even if the model is destroyed
    // or given another one meanwhile. The job captures no pointer to the model besides the weak
    // one.
    std::shared_ptr<TextRecognizer> recognizer = textRecognizer;
    QThreadPool::globalInstance()->start([canvas, recognizer, image = std::move(image)] {
        std::optional<QString> text;
        QString message;
        try {
            // Thrown inside the try so that a missing recognizer is reported along the same path
            // as a failed recognition.
            if (!recognizer) throw Error("Brimlark.Editor", 1, "Text recognition is not available.");
            const std::vector<QString> lines = recognizer->recognizeLines(image);
            const QString joined = QStringList(lines.begin(), lines.end()).join(u'\n');
            if (joined.isEmpty()) {
                message = QStringLiteral("No text found.");
            } else {
                text = joined;
                message = QStringLiteral("Copied extracted text.");
            }
        } catch (const std::exception& error) {
            message = QStringLiteral("OCR failed: ") + QString::fromStdString(userFacingError(error));
        }
        // Queued on the application object, so the lambda runs on its thread. The weak pointer is
        // locked there rather than in the worker, so the model is not touched off the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [canvas, text, message] {
                if (const auto alive = canvas.lock()) (*alive)->finishOCR(text, message);
            },
            Qt::QueuedConnection);
    });
}

// Common end of a recognition and of the selections rejected before it. The clipboard is left
// alone unless text was found, while the result callback also runs for failures, with no text.
void EditorCanvasModel::finishOCR(std::optional<QString> text, const QString& message) {
    if (text) clipboard->copyText(*text);
    if (onStatusUpdate) onStatusUpdate(message);
    if (onOCRResult) onOCRResult(text);
}

// MARK: drawing

void EditorCanvasModel::paintCard(QPainter& painter) const {
    const QRectF image = imageRect();
    const FrameGeometry geometry = frameGeometry();
    // Built at the first paint with a frame and reused, since blurring a picture-sized shape on
    // each redraw would be slow. Whatever changes the picture's size or the frame's geometry must
    // also drop this cache.
    if (!cardShadow_) {
        // The shadow of the card's fill: its rounded shape, blurred with sigma half the blur.
        QImage shape(imagePixelSize(), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            QPainter shapePainter(&shape);
            shapePainter.setRenderHint(QPainter::Antialiasing);
            QPainterPath rounded;
            rounded.addRoundedRect(QRectF(shape.rect()), geometry.cornerRadius, geometry.cornerRadius);
            shapePainter.fillPath(rounded, Qt::black);
        }
        // Three sigmas take in nearly all of the blur's spread: a shadow blur of 20 gives sigma 10
        // and a radius of 30.
        const double sigma = geometry.shadowBlur / 2;
        const auto coverage = coverageOf(shape, static_cast<float>(FrameGeometry::kShadowAlpha * FrameGeometry::kCardFillAlpha));
        cardShadow_ = tintedImage(gaussianBlur(coverage, sigma, static_cast<int>(std::ceil(3 * sigma))), Qt::black);
    }
    // The blurred image is larger than the picture by the same margin on both sides: 160 wide for
    // a picture of 100 gives 30. Drawing it that far up and left centres it behind the card, and
    // the offset then raises it.
    const double margin = (cardShadow_->width() - imagePixelSize().width()) / 2.0;
    painter.drawImage(image.topLeft() - QPointF(margin, margin + geometry.shadowOffsetUp), *cardShadow_);

    QPainterPath rounded;
    rounded.addRoundedRect(image, geometry.cornerRadius, geometry.cornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(rounded, QColor::fromRgbF(1, 1, 1, static_cast<float>(FrameGeometry::kCardFillAlpha)));
    // The clip gives the picture the card's rounded corners; it must be set before the picture is
    // drawn.
    painter.setClipPath(rounded, Qt::IntersectClip);
    painter.drawImage(image.topLeft(), baseImage_);
    painter.restore();
}

// Shared by paint and flattenedImage, so both show the same finished edits. The order sets what
// covers what: picture, blur, the card's edge, then annotations from oldest to newest.
void EditorCanvasModel::paintEdits(QPainter& painter) const {
    const QRectF image = imageRect();
    if (isFrameMode_) {
        paintCard(painter);
    } else {
        painter.save();
        // Source mode copies the picture's pixels with their alpha instead of blending them, so
        // its transparent areas replace what was beneath.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(image.topLeft(), baseImage_);
        painter.restore();
    }
    if (blurLayer_) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(image, *blurLayer_);
        painter.restore();
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isFrameMode_) {
        // The card's light edge lies over the picture's border, under the annotations.
        QPainterPath rounded;
        const double radius = frameGeometry().cornerRadius;
        rounded.addRoundedRect(image, radius, radius);
        painter.strokePath(rounded, QPen(QColor::fromRgbF(1, 1, 1, static_cast<float>(FrameGeometry::kEdgeAlpha)),
                                         FrameGeometry::kEdgeWidth));
    }
    for (const auto& annotation : annotations_) drawAnnotation(painter, annotation);
    painter.restore();
}

// Adds what belongs to a gesture in progress, the live stroke and the selection, on top of the
// finished edits; flattenedImage leaves these out. The open text field is not painted here either.
void EditorCanvasModel::paint(QPainter& painter) const {
    paintEdits(painter);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (liveStroke_) {
        if (activeTool == EditorTool::highlight)
            strokePath(painter, *liveStroke_, systemYellow(), kHighlighterWidth, kHighlighterOpacity);
        else
            strokePath(painter, *liveStroke_, strokeColor, kPenWidth, 1.0);
    }
    if (const auto selection = ocrSelection()) {
        const QColor orange = QColor::fromRgbF(1.0f, 0.482f, 0.2f);
        painter.fillRect(*selection, withOpacity(orange, 0.18));
        QPen outline(orange, 2);
        outline.setDashPattern({3, 2});  // 6 on, 4 off at width 2: Qt counts dashes in pen widths
        outline.setDashOffset(0);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(*selection);
    }
    painter.restore();
}

QImage EditorCanvasModel::flattenedImage() const {
    // Without a frame the pad is 0, so the picture fills the image exactly and needs no shift.
    if (!isFrameMode_) {
        QImage image(imagePixelSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintEdits(painter);
        return image;
    }
    const FrameGeometry geometry = frameGeometry();
    const int pad = geometry.pixelPad();
    QImage image(imagePixelSize() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The background is drawn before the shift below, so it fills the image from corner to corner.
    // With a pad of 12.4 and a pixel pad of 13, the shift is 0.6, which puts the picture at
    // exactly 13 and keeps its pixels aligned.
    if (currentGradient_) drawGradientBackground(painter, *currentGradient_, QRectF(image.rect()));
    // Everything moves with the picture onto the whole-pixel margin.
    painter.translate(pad - geometry.pad, pad - geometry.pad);
    paintEdits(painter);
    return image;
}

} // namespace brimlark
