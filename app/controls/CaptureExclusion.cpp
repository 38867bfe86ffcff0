#include "CaptureExclusion.h"

#include "Theme.h"

#include <QGuiApplication>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace brimlark {

namespace {

std::vector<std::uint32_t>& registry() {
    static std::vector<std::uint32_t> ids;
    return ids;
}

void markX11Window(std::uint32_t windowId) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    const QByteArray name(CaptureExclusion::propertyName);
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!reply) return;
    const std::uint32_t value = 1;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, windowId, reply->atom, XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(connection);
}

} // namespace

void CaptureExclusion::exclude(QWidget* widget) {
    assertMainThread();
    if (!widget) return;
    QWidget* window = widget->window();
    const auto windowId = static_cast<std::uint32_t>(window->winId());
    markX11Window(windowId);
    auto& ids = registry();
    if (std::find(ids.begin(), ids.end(), windowId) != ids.end()) return;
    ids.push_back(windowId);
    QObject::connect(window, &QObject::destroyed, [windowId] {
        auto& live = registry();
        live.erase(std::remove(live.begin(), live.end(), windowId), live.end());
    });
}

std::vector<std::uint32_t> CaptureExclusion::excludedWindowIds() {
    assertMainThread();
    return registry();
}

} // namespace brimlark
