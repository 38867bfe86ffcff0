/*
 * Shows a colour as a button that opens a colour dialog; the user's choice and the owner's
 * assignment both go through setColor, which repaints and emits colorChanged.
 */
#include "ColorWell.h"

#include "Theme.h"

#include <QColorDialog>
#include <QPainter>
#include <QPainterPath>

namespace brimlark {

ColorWell::ColorWell(QColor color, QWidget* parent) : QAbstractButton(parent), m_color(std::move(color)) {
    setFixedSize(kSize);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Colour"));
    connect(this, &QAbstractButton::clicked, this, &ColorWell::openDialog);
}

void ColorWell::setColor(const QColor& color) {
    assertMainThread();
    // Ignoring an equal colour lets a colorChanged handler assign the same colour back without
    // looping.
    if (!color.isValid() || color == m_color) return;
    m_color = color;
    update();
    emit colorChanged(m_color);
}

void ColorWell::openDialog() {
    // Window-modal, so the editor behind it keeps painting; the choice arrives by signal.
    auto* dialog = new QColorDialog(m_color, window());
    // open() returns at once, so the dialog has to delete itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Colour"));
    // colorSelected comes only when the dialog is accepted, so cancelling keeps the old colour.
    connect(dialog, &QColorDialog::colorSelected, this, &ColorWell::setColor);
    dialog->open();
}

void ColorWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(whiteAlpha(isDown() ? 0.45 : 0.28), 1));
    painter.setBrush(whiteAlpha(0.10));
    painter.drawRoundedRect(bounds, 5, 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawRoundedRect(bounds.adjusted(3.5, 3.5, -3.5, -3.5), 3, 3);
}

} // namespace brimlark
