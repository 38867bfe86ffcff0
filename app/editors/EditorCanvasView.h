#pragma once
// The screenshot canvas on screen: draws its EditorCanvasModel at one pixel per unit,
// forwards the pointer to it and hosts the field in which a text is typed.

#include "app/editors/EditorCanvasModel.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>



namespace brimlark {

class EditorCanvasView final : public QWidget {
    Q_OBJECT
public:
    explicit EditorCanvasView(QImage image, QWidget* parent = nullptr);

    EditorCanvasModel& model() { return model_; }
    const EditorCanvasModel& model() const { return model_; }

    // Sets the tool and its pointer shape. The window commits the text being typed first
    // when it switches away from the text tool.
    void setActiveTool(EditorTool tool);
    static Qt::CursorShape cursorShape(EditorTool tool);

    // The open text field, if any (tests type into it).
    QLineEdit* textField() const { return textField_; }

    // The zoom: the canvas is drawn `magnification` screen pixels per unit and the pointer
    // mapped back. Held within 0.1 to 8.
    double magnification() const { return magnification_; }
    void setMagnification(double magnification);
    // The canvas's size on screen at the current magnification.
    QSize displayedSize() const;

    QSize sizeHint() const override { return displayedSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncTextField();
    QPointF toCanvas(QPointF widgetPoint) const { return widgetPoint / magnification_; }

    EditorCanvasModel model_;
    QPointer<QLineEdit> textField_;
    double magnification_ = 1;
};

} // namespace brimlark
