#include "FloatingSurface.h"

#include "SurfaceClock.h"
#include "SurfaceGeometry.h"

#include "app/controls/CaptureExclusion.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/ScreenChanges.h"
#include "app/controls/Theme.h"
#include "app/controls/WindowShape.h"
#include "platform/display/AllDesktops.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace brimlark {

namespace {

Qt::WindowFlags flagsFor(const FloatingSurfaceOptions& options) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (options.clickThrough) flags |= Qt::WindowTransparentForInput;
    if (!options.takesKeyboard) flags |= Qt::WindowDoesNotAcceptFocus;
    return flags;
}

// Shown surfaces, in the order they were (last) shown.
std::vector<QPointer<FloatingSurface>>& shownSurfaces() {
    static std::vector<QPointer<FloatingSurface>> surfaces;
    return surfaces;
}

} // namespace

FloatingSurface::FloatingSurface(FloatingSurfaceOptions options) : QWidget(nullptr, flagsFor(options)), m_options(options) {
    assertMainThread();
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt shows tooltips only in the active window, and a surface is rarely made active: without
    // this its chips and buttons would never show theirs.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    if (m_options.clickThrough) setAttribute(Qt::WA_TransparentForMouseEvents);
    applyDarkSurfaceLook(this);
}

FloatingSurface::~FloatingSurface() { SurfaceStack::forget(this); }

void FloatingSurface::orderFront() {
    assertMainThread();
    if (!m_prepared) {
        // Before the first map: the capture mark, so no frame is recorded with the window in it,
        // and the desktop hints, which a window manager reads when it takes the window.
        m_prepared = true;
        if (m_options.excludedFromCapture) CaptureExclusion::exclude(this);
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            platform::showOnAllDesktops(static_cast<std::uint32_t>(winId()));
    }
    show();
    SurfaceStack::didShow(this);
}

void FloatingSurface::orderOut() {
    assertMainThread();
    hide();
    SurfaceStack::forget(this);
}

void FloatingSurface::setClickThrough(bool clickThrough) {
    assertMainThread();
    m_options.clickThrough = clickThrough;
    setAttribute(Qt::WA_TransparentForMouseEvents, clickThrough);
    // On the native window, so a shown window is not hidden and re-created as a flag change on the
    // widget would do.
    if (QWindow* native = windowHandle())
        native->setFlag(Qt::WindowTransparentForInput, clickThrough);
    else
        setWindowFlag(Qt::WindowTransparentForInput, clickThrough);
}

bool FloatingSurface::isWhollyOnAScreen() const {
    const Rect frame = SurfaceSpace::current().fromScreen(geometry());
    return keptOnScreens(frame, visibleScreenFrames()) == frame;
}

void FloatingSurface::keepOnScreen() {
    const SurfaceSpace space = SurfaceSpace::current();
    const Rect frame = space.fromScreen(geometry());
    const Rect kept = keptOnScreens(frame, visibleScreenFrames());
    if (kept != frame) move(space.toScreen(kept).topLeft());
}

void FloatingSurface::followScreens() {
    if (m_screensChanged) m_screensChanged();
    else keepOnScreen();
}

void FloatingSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_options.cornerRadius > 0) shapeRoundedWindow(this, m_options.cornerRadius);
}

void SurfaceStack::didShow(FloatingSurface* surface) {
    // Told of the screens' changes from the first surface shown, for as long as the application lives.
    static QPointer<ScreenChanges> heard;
    if (ScreenChanges* changes = &ScreenChanges::shared(); heard != changes) {
        heard = changes;
        QObject::connect(changes, &ScreenChanges::changed, changes, [] { followScreens(); });
    }
    forget(surface);
    shownSurfaces().emplace_back(surface);
    restack();
}

void SurfaceStack::followScreens() {
    // A handler may show, hide or close surfaces: each is asked through a pointer that notices.
    const std::vector<QPointer<FloatingSurface>> shown = shownSurfaces();
    for (const auto& surface : shown)
        if (surface && surface->isVisible()) surface->followScreens();
}

void SurfaceStack::forget(FloatingSurface* surface) {
    auto& surfaces = shownSurfaces();
    surfaces.erase(std::remove_if(surfaces.begin(), surfaces.end(),
                                  [surface](const QPointer<FloatingSurface>& s) { return !s || s == surface; }),
                   surfaces.end());
}

std::vector<FloatingSurface*> SurfaceStack::orderedSurfaces() {
    std::vector<FloatingSurface*> ordered;
    for (const auto& surface : shownSurfaces())
        if (surface && surface->isVisible()) ordered.push_back(surface);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const FloatingSurface* a, const FloatingSurface* b) { return a->windowLevel() < b->windowLevel(); });
    return ordered;
}

void SurfaceStack::restack() {
    assertMainThread();
    // The offscreen platform (tests, pictures) has no stacking to change.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
    for (FloatingSurface* surface : orderedSurfaces()) surface->raise();
}

RetiredWindows::RetiredWindows(SurfaceClock& clock) : m_clock(clock) {}

RetiredWindows::~RetiredWindows() {
    for (auto& entry : m_entries) entry.window->close();
}

void RetiredWindows::retire(std::unique_ptr<FloatingSurface> window) {
    if (!window) return;
    window->orderOut();
    const FloatingSurface* identity = window.get();
    auto timer = m_clock.start(closeDelay, false, [this, identity] { finish(identity); });
    m_entries.push_back({std::move(window), std::move(timer)});
}

void RetiredWindows::finish(const FloatingSurface* window) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [window](const Entry& entry) { return entry.window.get() == window; });
    if (it == m_entries.end()) return;
    Entry entry = std::move(*it);
    m_entries.erase(it);
    entry.window->close();
    // entry (window and the timer that called us) goes here; the clock tolerates that.
}

} // namespace brimlark
