/*
 * Converts rectangles between Qt's screen coordinates and a y-up space, and works out window
 * placements in that space. SurfaceSpace does the flip around the primary screen's bottom edge,
 * which current() reads anew on each call, so a changed screen layout is picked up. The placement
 * functions take screen frames that designFrame() has already flipped, and toScreen() turns a
 * result back into whole pixels.
 */
#include "SurfaceGeometry.h"

#include "app/controls/ScreenChanges.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace brimlark {

SurfaceSpace SurfaceSpace::current() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a screen, 600 matches the 800 x 600 fallback frame, whose top then lands at y 0 in
    // Qt coordinates.
    if (!primary) return SurfaceSpace(600);
    const QRect geometry = ScreenChanges::shared().onScreen(primary->geometry());
    // Not QRect::bottom(), which is one less than y plus height.
    return SurfaceSpace(geometry.y() + geometry.height());
}

Rect SurfaceSpace::fromScreen(const QRect& rect) const {
    // With the primary bottom at 1080, a rectangle at y 200 and 400 high gets y 480, its lower
    // edge; toScreen() brings it back to 200.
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
    return SurfaceSpace::current().fromScreen(
        ScreenChanges::shared().onScreen(area == ScreenArea::full ? screen->geometry() : screen->availableGeometry()));
}

std::vector<Rect> visibleScreenFrames() {
    std::vector<Rect> frames;
    for (const QScreen* screen : QGuiApplication::screens())
        if (const auto frame = designFrame(screen, ScreenArea::visible); frame && !frame->isEmpty())
            frames.push_back(*frame);
    return frames;
}

QScreen* screenUnderPointer() { return QGuiApplication::screenAt(QCursor::pos()); }

Rect surfaceFrame(const QScreen* preferred, ScreenArea area) {
    const auto screens = QGuiApplication::screens();
    // The primary screen may be null, which designFrame() turns into nullopt; first() needs a list
    // that isn't empty.
    return chooseSurfaceFrame(designFrame(preferred, area), designFrame(QGuiApplication::primaryScreen(), area),
                              screens.isEmpty() ? std::nullopt : designFrame(screens.first(), area));
}

Rect bottomCentred(const Rect& frame, Size size, double bottomInset) {
    return {frame.midX() - size.width / 2, frame.minY() + bottomInset, size.width, size.height};
}

Rect centred(const Rect& frame, Size size) {
    return {frame.midX() - size.width / 2, frame.midY() - size.height / 2, size.width, size.height};
}

namespace {

bool liesWithin(const Rect& frame, const Rect& screen) {
    // Shared edges count as inside, so a window that exactly fills its screen stays put.
    return frame.minX() >= screen.minX() && frame.maxX() <= screen.maxX() && frame.minY() >= screen.minY() &&
           frame.maxY() <= screen.maxY();
}

// How far apart two rectangles are; 0 when they touch or overlap.
double gapBetween(const Rect& a, const Rect& b) {
    // Per axis at most one difference is positive. Gaps of 30 across and 40 down give a distance
    // of 50.
    const double dx = std::max({0.0, b.minX() - a.maxX(), a.minX() - b.maxX()});
    const double dy = std::max({0.0, b.minY() - a.maxY(), a.minY() - b.maxY()});
    return std::hypot(dx, dy);
}

} // namespace

Rect keptOnScreens(const Rect& frame, const std::vector<Rect>& screens) {
    if (screens.empty()) return frame;
    const Rect f = frame.standardized();
    if (std::any_of(screens.begin(), screens.end(), [&](const Rect& screen) { return liesWithin(f, screen); }))
        return frame;
    const Rect* target = &screens.front();
    for (const Rect& screen : screens) {
        const double overlap = f.intersection(screen).area(), best = f.intersection(*target).area();
        // On a tie the earlier screen stays the target; distance decides only while neither screen
        // overlaps the window.
        if (overlap > best || (overlap == best && best == 0 && gapBetween(f, screen) < gapBetween(f, *target)))
            target = &screen;
    }
    const Rect s = target->standardized();
    // Wider than the screen: its left edge on it; taller: its top edge (y up), where surfaces keep their controls.
    const double x = f.width > s.width ? s.minX() : std::clamp(f.x, s.minX(), s.maxX() - f.width);
    // The size test comes first because std::clamp needs its lower bound not above the upper. A
    // window 1200 high on a 1080 screen at 0 gets y -120, so the excess hangs off the bottom.
    const double y = f.height > s.height ? s.maxY() - f.height : std::clamp(f.y, s.minY(), s.maxY() - f.height);
    return {x, y, f.width, f.height};
}

} // namespace brimlark
