#include "WindowShape.h"

#include "Theme.h"
#include "X11.h"

#include <QBitmap>
#include <QPainter>
#include <QWidget>

namespace brimlark {

bool compositorRunning() {
    const platform::BorrowedXConnection connection = x11::connection();
    if (!connection) return true;
    // The application uses the default screen, which is screen 0 on the displays it supports.
    return platform::compositingManagerRunning(connection, 0);
}

void shapeRoundedWindow(QWidget* window, double radius) {
    assertMainThread();
    if (!window || compositorRunning()) return;
    QBitmap outline(window->size());
    outline.fill(Qt::color0);
    QPainter painter(&outline);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(window->size())), radius, radius);
    painter.end();
    window->setMask(outline);
}

} // namespace brimlark
