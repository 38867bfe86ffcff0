/*
 * Draws a three-quarter arc that a timer turns; setRunning starts the timer and shows the widget,
 * or stops it and hides the widget.
 */
#include "ReviewSpinner.h"

#include "app/controls/Theme.h"

#include <QPainter>

namespace brimlark {

ReviewSpinner::ReviewSpinner(int side, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    m_timer.setInterval(33);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve degrees every 33 ms make a turn in 30 steps, about a second; 348 wraps to 0.
        m_angle = (m_angle + 12) % 360;
        update();
    });
    hide();
}

void ReviewSpinner::setRunning(bool running) {
    setVisible(running);
    if (running) m_timer.start();
    else m_timer.stop();
}

void ReviewSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke and inset scale with the side: 2.5 and 3 at the tab's 24.
    const double stroke = width() * 2.5 / 24;
    const double inset = width() / 8.0;
    painter.setPen(QPen(whiteAlpha(0.7), stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the minus turns it
    // clockwise.
    painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}

} // namespace brimlark
