/*
 * Shows an EditorCanvasModel as a fixed-size widget: pointer positions are divided by the zoom on
 * their way into the model, and painting is multiplied by it on the way out. The model answers
 * through two callbacks set in the constructor, one that resizes and repaints, one that rebuilds
 * the line editor. That editor is a throwaway mirror of the model's active text field, whose
 * keystrokes, Return and Escape go straight back to the model.
 */
#include "EditorCanvasView.h"

#include "app/controls/Theme.h"
#include "app/editors/EditorWindowLayout.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace brimlark {

EditorCanvasView::EditorCanvasView(QImage image, QWidget* parent) : QWidget(parent), model_(std::move(image)) {
    setFixedSize(displayedSize());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(cursorShape(model_.activeTool));
    model_.onNeedsDisplay = [this] {
        // Switching the frame grows or shrinks the canvas by its margin.
        if (size() != displayedSize()) setFixedSize(displayedSize());
        update();
    };
    model_.onTextFieldChanged = [this] { syncTextField(); };
}

Qt::CursorShape EditorCanvasView::cursorShape(EditorTool tool) {
    switch (tool) {
    case EditorTool::none: return Qt::ArrowCursor;
    case EditorTool::text: return Qt::IBeamCursor;
    case EditorTool::draw:
    case EditorTool::highlight:
    case EditorTool::blur:
    case EditorTool::ocr: return Qt::CrossCursor;
    }
    return Qt::ArrowCursor;
}

void EditorCanvasView::setActiveTool(EditorTool tool) {
    assertMainThread();
    model_.activeTool = tool;
    setCursor(cursorShape(tool));
}

// Rounded up so a fractional zoom does not cut off the last row or column: a 101 × 50 canvas at
// 1.25 measures 126.25 × 62.5 and gets 127 × 63.
QSize EditorCanvasView::displayedSize() const {
    const QSizeF size = model_.canvasSize() * magnification_;
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

void EditorCanvasView::setMagnification(double magnification) {
    magnification_ = clampedMagnification(magnification);
    setFixedSize(displayedSize());
    // The editor's font and place depend on the zoom, so it is built anew; the typed text survives
    // because the model holds it.
    syncTextField();
    update();
}

void EditorCanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, magnification_ != 1);
    painter.scale(magnification_, magnification_);
    model_.paint(painter);
}

void EditorCanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !model_.pointerDown(toCanvas(event->position()))) QWidget::mousePressEvent(event);
}

void EditorCanvasView::mouseMoveEvent(QMouseEvent* event) {
    // A move event has no button of its own, so the held ones are read from buttons().
    const bool dragging = event->buttons() & Qt::LeftButton;
    if (!dragging || !model_.pointerDragged(toCanvas(event->position()), event->modifiers() & Qt::ShiftModifier))
        QWidget::mouseMoveEvent(event);
}

void EditorCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !model_.pointerUp(toCanvas(event->position()))) QWidget::mouseReleaseEvent(event);
}

bool EditorCanvasView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == textField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        model_.cancelActiveText();
        // Swallowed here, or Escape could travel on to the window, where it puts the tool down.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void EditorCanvasView::syncTextField() {
    const auto& field = model_.activeTextField();
    if (textField_) {
        // The model opens a field only after closing the previous one, so any editor here is stale.
        textField_->removeEventFilter(this);
        textField_->disconnect(this);
        textField_->hide();
        // Return and Escape lead here from inside the editor's own event handling, so deleting it
        // at once would pull it from under its callers.
        textField_->deleteLater();
        textField_ = nullptr;
    }
    if (!field) return;

    auto* editor = new QLineEdit(this);
    editor->setFrame(false);
    editor->setFont(EditorCanvasModel::textFont(field->fontSize));
    editor->setPlaceholderText(QStringLiteral("Type, \u23CE to commit"));
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, QColor::fromRgbF(0, 0, 0, 0.35f));
    palette.setColor(QPalette::Text, field->color);
    editor->setPalette(palette);
    // The field is shown at the size it has on the picture.
    editor->setFont(EditorCanvasModel::textFont(field->fontSize * magnification_));
    // At zoom 2 an origin of (100, 60) gives a field at (200, 120), 640 × 88 in size.
    editor->setGeometry(QRectF(field->origin * magnification_, EditorCanvasModel::kTextFieldSize * magnification_).toRect());
    // setText() does not emit textEdited, so filling the field is not reported as typing.
    editor->setText(field->text);
    editor->installEventFilter(this);
    connect(editor, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setActiveText(text); });
    connect(editor, &QLineEdit::returnPressed, this, [this] { model_.commitActiveText(); });
    textField_ = editor;
    editor->show();
    editor->setFocus();
}

} // namespace brimlark
