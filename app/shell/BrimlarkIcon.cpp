/*
 * Supplies the application's icon, preferring the desktop theme's and otherwise drawing the
 * built-in SVG once per listed size.
 */
#include "app/shell/BrimlarkIcon.h"

#include "BrimlarkIconData.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace brimlark {

QIcon brimlarkIcon() {
    if (QIcon::hasThemeIcon("brimlark")) return QIcon::fromTheme("brimlark");
    QSvgRenderer renderer{QByteArray(kBrimlarkIconSvg)};
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        // A new QPixmap holds undefined pixels, so it is cleared before painting.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace brimlark
