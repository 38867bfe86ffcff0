#pragma once
// Two small pickers for the webcam bubble: where it sits (four corners) and
// its shape (circle or rounded 3:4), each a right-aligned row of 32 × 32 icon
// buttons. A picker marks its own choice when clicked and reports it; it never
// reads the options back. Main thread.

#include "app/controls/AccessibleActionControl.h"
#include "app/core/CaptureModel.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace brimlark {

// One icon button of the pickers: accent background when selected, lighter when hovered.
class WebcamIconButton final : public AccessibleActionControl {
    Q_OBJECT
public:
    WebcamIconButton(QPixmap image, const QString& toolTip, QWidget* parent = nullptr);

    std::function<void()> onClick;
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    // The background as drawn now.
    QColor background() const;

    void activate() override;

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap m_image;
    bool m_selected = false;
    bool m_hovering = false;
};

class WebcamPositionPicker final : public QWidget {
    Q_OBJECT
public:
    explicit WebcamPositionPicker(const std::string& selected, QWidget* parent = nullptr);

    std::function<void(const std::string&)> onChange;
    const std::vector<std::pair<std::string, WebcamIconButton*>>& buttons() const { return m_buttons; }

    // The 16 × 16 icon of a position: a rounded outline with a dot in its corner.
    static QImage cornerIcon(const std::string& position);
    // "Top Left" … for the four corners; any other text unchanged.
    static QString title(const std::string& position);

private:
    void build(const std::string& selected);
    void mark(const std::string& selected);
    std::vector<std::pair<std::string, WebcamIconButton*>> m_buttons;
};

class WebcamShapeIconPicker final : public QWidget {
    Q_OBJECT
public:
    explicit WebcamShapeIconPicker(WebcamShapePreset selected, QWidget* parent = nullptr);

    std::function<void(WebcamShapePreset)> onChange;
    const std::vector<std::pair<WebcamShapePreset, WebcamIconButton*>>& buttons() const { return m_buttons; }
    // Marks the preset and reports it.
    void select(WebcamShapePreset preset);

private:
    void build(WebcamShapePreset selected);
    void mark(WebcamShapePreset selected);
    std::vector<std::pair<WebcamShapePreset, WebcamIconButton*>> m_buttons;
};

} // namespace brimlark
