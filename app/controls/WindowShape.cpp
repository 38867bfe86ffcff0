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
    // Only the pixels the rounded outline covers fully: the window draws its own corners
    // antialiased, and a half-covered corner pixel, blended with nothing, would show as a dark speck.
    const QRect bounds(QPoint(0, 0), window->size());
    window->setMask(opaqueRegion(bounds, [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(bounds), radius, radius);
    }));
}

QRegion opaqueRegion(const QRect& bounds, const std::function<void(QPainter&)>& paint) {
    if (bounds.isEmpty()) return {};
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(-bounds.topLeft());
    paint(painter);
    painter.end();
    QImage opaque(bounds.size(), QImage::Format_MonoLSB);
    opaque.setColor(0, QColor(Qt::color0).rgb());
    opaque.setColor(1, QColor(Qt::color1).rgb());
    opaque.fill(0);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) == 255) opaque.setPixel(x, y, 1);
    }
    return QRegion(QBitmap::fromImage(opaque)).translated(bounds.topLeft());
}

} // namespace brimlark
