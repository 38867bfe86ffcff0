#include "CaptureExclusion.h"

#include "Theme.h"
#include "X11.h"

#include <QWidget>

#include <algorithm>

namespace brimlark {

namespace {

std::vector<std::uint32_t>& registry() {
    static std::vector<std::uint32_t> ids;
    return ids;
}

} // namespace

void CaptureExclusion::exclude(QWidget* widget) {
    assertMainThread();
    if (!widget) return;
    QWidget* window = widget->window();
    const auto windowId = static_cast<std::uint32_t>(window->winId());
    platform::setWindowCardinalProperty(x11::connection(), windowId, propertyName, 1);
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
