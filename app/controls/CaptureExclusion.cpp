#include "CaptureExclusion.h"

#include "Theme.h"
#include "X11.h"

#include "platform/capture/KeptWindowPictures.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace brimlark {

namespace {

std::vector<std::uint32_t>& registry() {
    static std::vector<std::uint32_t> ids;
    return ids;
}

// A capture that leaves a window out composes the screen from the other windows' own pictures. A
// window gets its own picture only once some client redirects it, and the new picture is a copy of
// what the screen showed there, the marked window on top included, until its program repaints.
// Redirected by the recorder at its start, the first frames would show the marked window through
// every window under it. So the pictures are kept from before the first marked window is mapped
// for as long as any marked window lives; the recorder then finds them already whole.
std::unique_ptr<platform::KeptWindowPictures>& keptPictures() {
    static std::unique_ptr<platform::KeptWindowPictures> kept;
    return kept;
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
    if (!keptPictures() && QGuiApplication::platformName() == QLatin1String("xcb"))
        keptPictures() = std::make_unique<platform::KeptWindowPictures>();
    ids.push_back(windowId);
    QObject::connect(window, &QObject::destroyed, [windowId] {
        auto& live = registry();
        live.erase(std::remove(live.begin(), live.end(), windowId), live.end());
        if (live.empty()) keptPictures().reset();
    });
}

std::vector<std::uint32_t> CaptureExclusion::excludedWindowIds() {
    assertMainThread();
    return registry();
}

} // namespace brimlark
