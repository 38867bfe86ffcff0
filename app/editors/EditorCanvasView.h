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

    QSize sizeHint() const override { return model_.canvasPixelSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncTextField();

    EditorCanvasModel model_;
    QPointer<QLineEdit> textField_;
};

} // namespace brimlark
