/*
 * Paints a filled, edged round rectangle over the whole widget.
 */
#include "RoundedPanel.h"

#include <QPainter>

#include <algorithm>

namespace brimlark {

RoundedPanel::RoundedPanel(QColor fill, QColor edge, double radius, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_edge(edge), m_radius(radius) {}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_edge, 0.5));
    painter.setBrush(m_fill);
    const double radius = std::min(m_radius, height() / 2.0);
    // Half of the 0.5 pen falls outside the path, so the 0.25 inset keeps the whole edge within
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
}

} // namespace brimlark
