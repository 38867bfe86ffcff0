/*
 * Turns Qt's screen geometry into y-up frames and matches Qt screens to the platform's displays.
 * Rectangles pass through ScreenChanges and are then flipped about the primary screen's bottom
 * edge, so frames and points compare correctly only when both were flipped about the same edge.
 * The display lookups ask the platform on every call and answer none when the listing can't be
 * had.
 */
#include "ScreenHelpers.h"

#include "SelectionGeometry.h"
#include "app/controls/ScreenChanges.h"
#include "platform/display/PrimaryScreen.h"
#include "platform/display/ShareableContent.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <vector>

namespace brimlark {

namespace {

std::optional<platform::ShareableContent> shareableContent() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    try {
        return platform::currentShareableContent();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

Rect fromQtScreen(const QRect& rect, int primaryBottom) {
    // The height comes off too, because a y-up rectangle starts at its lower edge: with a primary
    // bottom of 1080, y 100 and height 200 give 780.
    return {static_cast<double>(rect.x()), static_cast<double>(primaryBottom - rect.y() - rect.height()),
            static_cast<double>(rect.width()), static_cast<double>(rect.height())};
}

int primaryScreenBottom() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return 0;
    const QRect g = ScreenChanges::shared().onScreen(primary->geometry());
    // Not QRect::bottom(), which is one less than y plus height.
    return g.y() + g.height();
}

Rect screenFrame(const QScreen* screen) {
    return fromQtScreen(ScreenChanges::shared().onScreen(screen->geometry()), primaryScreenBottom());
}

std::optional<std::uint32_t> displayID(const QScreen* screen) {
    if (!screen) return std::nullopt;
    const auto content = shareableContent();
    if (!content) return std::nullopt;
    const std::string name = screen->name().toStdString();
    for (const auto& display : content->displays)
        if (display.name == name) return display.id;
    return std::nullopt;
}

std::optional<Point> displayOrigin(std::uint32_t id) {
    const auto content = shareableContent();
    if (!content) return std::nullopt;
    const auto primary = platform::primaryScreenPixels();
    const Point corner = primary ? Point{double(primary->x), double(primary->y)} : Point{};
    // Taken relative to the primary's corner: with the primary at x 1920, a display at x 0 gets
    // -1920.
    for (const auto& display : content->displays)
        if (display.id == id) return Point{display.frame.x - corner.x, display.frame.y - corner.y};
    return std::nullopt;
}

QScreen* screenContainingMouse() {
    const auto screens = QGuiApplication::screens();
    std::vector<Rect> frames;
    for (const QScreen* screen : screens) frames.push_back(screenFrame(screen));
    const QPoint pos = QCursor::pos();
    // The pointer's pixel, as a point of the y-up space (its bottom-left corner).
    const Point p{double(pos.x()), double(primaryScreenBottom() - pos.y() - 1)};
    // The 1 taken off keeps the point inside half-open frames: Qt's y 0 on a 1080-high primary
    // gives 1079, while 1080 would be the excluded top edge.
    const auto index = selection::frameContaining(frames, p);
    return index ? screens.at(static_cast<qsizetype>(*index)) : nullptr;
}

} // namespace brimlark
