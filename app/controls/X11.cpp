/*
 * Hands out Qt's own X connection, or an empty one when the platform is not xcb or offers no X11
 * interface.
 */
#include "X11.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

namespace brimlark::x11 {

platform::BorrowedXConnection connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return {};
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return {x11 ? static_cast<void*>(x11->connection()) : nullptr};
}

} // namespace brimlark::x11
