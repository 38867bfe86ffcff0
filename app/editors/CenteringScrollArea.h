#pragma once
// The scroll area around the screenshot canvas: it centres a canvas smaller than its
// viewport and paints, behind it, the window colour and then the frame's gradient over the
// whole visible area, so on screen the gradient surrounds the card however large the
// window is.

#include "app/editors/FrameGradient.h"

#include <QColor>
#include <QScrollArea>

#include <optional>

namespace brimlark {

class CenteringScrollArea final : public QScrollArea {
public:
    static QColor windowColor() { return QColor::fromRgbF(0.09f, 0.09f, 0.10f); }

    explicit CenteringScrollArea(QWidget* parent = nullptr);

    QColor solidBackground = windowColor();
    const std::optional<FrameGradient>& frameGradient() const { return frameGradient_; }
    // Stores the gradient (none: the window colour alone) and repaints.
    void setFrameGradient(std::optional<FrameGradient> gradient);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<FrameGradient> frameGradient_;
};

} // namespace brimlark
