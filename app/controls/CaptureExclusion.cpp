#include "CaptureExclusion.h"

#include "Theme.h"
#include "X11.h"

#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>

namespace brimlark {

namespace {

std::vector<std::uint32_t>& registry() {
    static std::vector<std::uint32_t> ids;
    return ids;
}

void markX11Window(std::uint32_t windowId) {
    xcb_connection_t* connection = x11::connection();
    if (!connection) return;
    const std::uint32_t property = x11::atom(connection, CaptureExclusion::propertyName);
    if (!property) return;
    const std::uint32_t value = 1;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, windowId, property, XCB_ATOM_CARDINAL, 32, 1, &value);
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
