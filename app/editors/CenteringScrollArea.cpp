/*
 * Keeps the canvas centred at its own size in a viewport without frame or scroll bars, and paints
 * the backdrop behind it: the solid colour first, then the stored gradient, if there is one.
 */
#include "CenteringScrollArea.h"

#include "app/editors/EditorCanvasModel.h"

#include <QPainter>

namespace brimlark {

CenteringScrollArea::CenteringScrollArea(QWidget* parent) : QScrollArea(parent) {
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
}

void CenteringScrollArea::setFrameGradient(std::optional<FrameGradient> gradient) {
    frameGradient_ = std::move(gradient);
    viewport()->update();
}

void CenteringScrollArea::paintEvent(QPaintEvent*) {
    // The viewport's own paint events arrive here; the canvas paints itself on top.
    QPainter painter(viewport());
    const QRectF bounds(viewport()->rect());
    // solidBackground is a plain field: assigning it shows only at the next repaint.
    painter.fillRect(bounds, solidBackground);
    if (frameGradient_) drawGradientBackground(painter, *frameGradient_, bounds);
}

} // namespace brimlark
