#include "WindowShape.h"

#include "Theme.h"
#include "X11.h"

#include <QBitmap>
#include <QPainter>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace brimlark {

bool compositorRunning() {
    xcb_connection_t* connection = x11::connection();
    if (!connection) return true;
    // The application uses the default screen, which is screen 0 on the displays it supports.
    const std::uint32_t selection = x11::atom(connection, "_NET_WM_CM_S0");
    if (!selection) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr),
        &std::free);
    return reply && reply->owner != XCB_NONE;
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
