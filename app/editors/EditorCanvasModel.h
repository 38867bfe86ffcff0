#pragma once
// Everything the screenshot canvas knows and decides, without a window: the tools'
// pointer handling, the annotations, the text being typed, the blur layer, undo and
// the two renderings. EditorCanvasView draws it and forwards events to it.
//
// Geometry: one canvas unit is one pixel of the screenshot, origin at the top left,
// y downwards; the picture fills (0, 0, w, h), or (pad, pad, w, h) with the gradient frame on.

#include "app/editors/FrameGradient.h"
#include "app/editors/TextRecognizer.h"
#include "platform/desktop/Clipboard.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QPainter;

namespace brimlark {

enum class EditorTool { none, draw, text, highlight, blur, ocr };

struct StrokeAnnotation {
    QPainterPath path;  // canvas coordinates
    QColor color;
    double width = 0;
    double opacity = 1;  // applied as the colour's alpha
};

struct TextAnnotation {
    QPointF point;  // top-left corner of the text
    QString string;
    QColor color;
    double fontSize = 0;
};

using EditorAnnotation = std::variant<StrokeAnnotation, TextAnnotation>;

// The text being typed, shown by the view as a field 320 × 44 with its top-left corner at `origin`.
struct ActiveTextField {
    QPointF origin;
    QString text;
    QColor color;
    double fontSize = 0;
};

class EditorCanvasModel {
public:
    static constexpr double kPenWidth = 4;
    static constexpr double kHighlighterWidth = 18;
    static constexpr double kHighlighterOpacity = 0.35;
    static constexpr double kTextFontSize = 28;
    static constexpr QSizeF kTextFieldSize{320, 44};
    // A text field sits this much higher than the text it turns into, so the typed glyphs
    // and the committed ones line up.
    static constexpr double kTextFieldLift = 4;
    static constexpr double kTextHitMargin = 6;

    static QColor systemRed();
    static QColor systemYellow();
    // The semibold system font the texts are drawn and measured with.
    static QFont textFont(double fontSize);

    explicit EditorCanvasModel(QImage image);
    EditorCanvasModel(const EditorCanvasModel&) = delete;
    EditorCanvasModel& operator=(const EditorCanvasModel&) = delete;

    const QImage& baseImage() const { return baseImage_; }
    QSize imagePixelSize() const { return baseImage_.size(); }
    // The picture, plus the frame's margin on every side while the frame is on.
    QSizeF canvasSize() const;
    // The canvas size in whole pixels, rounded up, for the widget showing it.
    QSize canvasPixelSize() const;
    QRectF imageRect() const;

    bool isFrameMode() const { return isFrameMode_; }
    const std::optional<FrameGradient>& currentGradient() const { return currentGradient_; }
    std::optional<std::size_t> currentGradientIndex() const { return currentGradientIndex_; }
    FrameGeometry frameGeometry() const { return FrameGeometry::forImage(imagePixelSize()); }
    // The frame on or off; the first switch-on picks a gradient, later ones keep it.
    void toggleFrameMode();
    // Another preset than the current one, while the frame is on; nothing with it off.
    void regenerateFrameGradient();
    // Where gradients are drawn from (tests seed it).
    std::mt19937 gradientGenerator{std::random_device{}()};

    EditorTool activeTool = EditorTool::none;
    QColor strokeColor = systemRed();
    // Recognises the text of an extraction selection; without one, extraction reports a failure.
    std::shared_ptr<TextRecognizer> textRecognizer;
    // Where extracted text is copied to (tests give a fake).
    platform::Clipboard* clipboard = &platform::systemClipboard();

    std::function<void(const std::optional<QString>&)> onOCRResult;
    std::function<void(const QString&)> onStatusUpdate;
    // After every change of the edits: strokes, texts (also each keystroke), moves, blur, undo.
    std::function<void()> onContentChanged;
    // The picture needs drawing again.
    std::function<void()> onNeedsDisplay;
    // The text field opened or closed; the view creates or removes its editor.
    std::function<void()> onTextFieldChanged;
    // The frame was switched or got another gradient: the gradient while it is on, else none.
    // The canvas size may have changed with it.
    std::function<void(const std::optional<FrameGradient>&)> onFrameGradientChanged;

    // Pointer events in canvas coordinates. False: the event is not the canvas's (the view
    // passes it on).
    bool pointerDown(QPointF point);
    bool pointerDragged(QPointF point, bool shiftHeld);
    bool pointerUp(QPointF point);

    const std::optional<ActiveTextField>& activeTextField() const { return activeTextField_; }
    // A keystroke in the field.
    void setActiveText(const QString& text);
    // Return in the field, a tool change, saving: the typed text becomes an annotation.
    void commitActiveText();
    // Escape in the field: the text is dropped (and a text opened for editing with it).
    void cancelActiveText();

    // Annotations first, newest first; blur strokes only once no annotation is left.
    void undoLastEdit();
    void clearAllEdits();

    const std::vector<EditorAnnotation>& annotations() const { return annotations_; }
    const std::optional<QImage>& blurLayer() const { return blurLayer_; }
    std::size_t blurUndoDepth() const { return blurUndoStack_.size(); }
    std::optional<QRectF> ocrSelection() const;

    // The index of the newest text whose measured box, grown by 6 on every side, holds `point`.
    std::optional<std::size_t> textAnnotationAt(QPointF point) const;

    // On screen: picture (as a card when framed; the margin stays clear for the gradient
    // behind the canvas), blur layer, annotations, the live stroke and the extraction selection.
    void paint(QPainter& painter) const;
    // The edited picture at the canvas size: gradient and card when framed, picture, blur
    // layer, annotations. The live stroke, the selection and an open text field are left out
    // (commit the text first). Framed, the margin is rounded to whole pixels so the picture
    // is copied pixel for pixel.
    QImage flattenedImage() const;

private:
    void changed();
    void redraw();
    void openTextField(QPointF origin, QString text, QColor color, double fontSize);
    void paintBlurDab(QPointF point);
    void finalizeOCRSelection();
    void runOCR(QImage image);
    void finishOCR(std::optional<QString> text, const QString& message);
    void paintEdits(QPainter& painter) const;
    void paintCard(QPainter& painter) const;
    void frameGradientChanged();

    QImage baseImage_;
    std::vector<EditorAnnotation> annotations_;
    std::optional<QPainterPath> liveStroke_;
    QPointF liveStrokeStart_;
    std::optional<QImage> blurLayer_;
    std::vector<std::optional<QImage>> blurUndoStack_;
    std::optional<QImage> prebakedBlurredImage_;
    std::optional<QPointF> lastBlurPoint_;
    std::optional<QPointF> ocrSelectionStart_;
    std::optional<QPointF> ocrSelectionCurrent_;
    std::optional<ActiveTextField> activeTextField_;
    std::optional<std::size_t> draggingTextIndex_;
    bool isFrameMode_ = false;
    std::optional<FrameGradient> currentGradient_;
    std::optional<std::size_t> currentGradientIndex_;
    mutable std::optional<QImage> cardShadow_;  // built on first use; the geometry never changes
    QPointF dragStartPoint_;
    QPointF dragStartTextOrigin_;
    // Recognition results come back to the main thread only while the canvas exists.
    std::shared_ptr<EditorCanvasModel*> lifetime_;
};

// Draws one annotation as the canvas shows and flattens it.
void drawAnnotation(QPainter& painter, const EditorAnnotation& annotation);
// Fills `rect` with the gradient, clipped to it and not extended beyond its end points.
void drawGradientBackground(QPainter& painter, const FrameGradient& gradient, const QRectF& rect);

} // namespace brimlark
