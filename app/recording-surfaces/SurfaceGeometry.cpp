#include "SurfaceGeometry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace brimlark {

SurfaceSpace SurfaceSpace::current() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return SurfaceSpace(600);
    const QRect geometry = primary->geometry();
    return SurfaceSpace(geometry.y() + geometry.height());
}

Rect SurfaceSpace::fromScreen(const QRect& rect) const {
    return {static_cast<double>(rect.x()), static_cast<double>(m_primaryBottom - rect.y() - rect.height()),
            static_cast<double>(rect.width()), static_cast<double>(rect.height())};
}

QRect SurfaceSpace::toScreen(const Rect& rect) const {
    const Rect r = rect.standardized();
    const auto x = static_cast<int>(std::lround(r.x));
    const auto width = static_cast<int>(std::lround(r.width));
    const auto height = static_cast<int>(std::lround(r.height));
    const auto top = static_cast<int>(std::lround(m_primaryBottom - r.y - r.height));
    return {x, top, width, height};
}

Rect chooseSurfaceFrame(std::optional<Rect> preferred, std::optional<Rect> main, std::optional<Rect> first) {
    for (const auto& frame : {preferred, main, first})
        if (frame && !frame->isEmpty()) return *frame;
    return {0, 0, 800, 600};
}

std::optional<Rect> designFrame(const QScreen* screen, ScreenArea area) {
    if (!screen) return std::nullopt;
    return SurfaceSpace::current().fromScreen(area == ScreenArea::full ? screen->geometry()
                                                                       : screen->availableGeometry());
}

QScreen* screenUnderPointer() { return QGuiApplication::screenAt(QCursor::pos()); }

Rect surfaceFrame(const QScreen* preferred, ScreenArea area) {
    const auto screens = QGuiApplication::screens();
    return chooseSurfaceFrame(designFrame(preferred, area), designFrame(QGuiApplication::primaryScreen(), area),
                              screens.isEmpty() ? std::nullopt : designFrame(screens.first(), area));
}

Rect bottomCentred(const Rect& frame, Size size, double bottomInset) {
    return {frame.midX() - size.width / 2, frame.minY() + bottomInset, size.width, size.height};
}

Rect centred(const Rect& frame, Size size) {
    return {frame.midX() - size.width / 2, frame.midY() - size.height / 2, size.width, size.height};
}

} // namespace brimlark
