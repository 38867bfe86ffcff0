/*
 * Works out the editor window's size, its zoom levels, the next active tool and a menu position
 * purely from the values passed in. No state is kept, so the functions can be called in any order.
 * An empty result means there is no zoom to apply, because a size is unusable or the current zoom
 * already fits.
 */
#include "EditorWindowLayout.h"

#include <algorithm>
#include <cmath>

namespace brimlark {

QSizeF editorWindowSize(QSizeF canvas, std::optional<QSizeF> availableScreen, bool withSidebar) {
    const QSizeF screen = availableScreen.value_or(QSizeF(1280, 800));
    const double sidebar = withSidebar ? kEditorSidebarWidth : 0;
    double width = std::min(canvas.width() * 0.6 + sidebar, screen.width() * 0.6);
    // The minimum width gives way on narrow screens: 1000 points wide yields 760, but 800 yields
    // 736.
    if (width < kEditorMinimumWindowSize.width())
        width = std::min(screen.width() * 0.92, kEditorMinimumWindowSize.width());
    const double height = std::max(kEditorMinimumWindowSize.height(),
                                   std::min(canvas.height() * 0.6, screen.height() * 0.6) + kEditorToolbarHeight);
    return {width, height};
}

std::optional<double> resetZoomMagnification(QSizeF visible, QSizeF canvas) {
    if (visible.width() <= 0 || visible.height() <= 0 || canvas.width() <= 0 || canvas.height() <= 0)
        return std::nullopt;
    // The floor wins over fitting: a 10000-wide canvas in a 500-wide view gives 0.1, not 0.05, and
    // still overflows.
    return std::max(kEditorMinimumMagnification,
                    std::min({1.0, visible.width() / canvas.width(), visible.height() / canvas.height()}));
}

std::optional<double> fitMagnificationChange(QSizeF scrollArea, QSizeF canvas, double current) {
    if (scrollArea.width() <= 1 || scrollArea.height() <= 1 || canvas.width() <= 1 || canvas.height() <= 1)
        return std::nullopt;
    const double target = std::min({1.0, scrollArea.width() / canvas.width(), scrollArea.height() / canvas.height()});
    if (std::abs(target - current) <= 0.001) return std::nullopt;
    return target;
}

double clampedMagnification(double magnification) {
    return std::clamp(magnification, kEditorMinimumMagnification, kEditorMaximumMagnification);
}

EditorTool toolAfterPressing(EditorTool active, EditorTool pressed) {
    return active == pressed ? EditorTool::none : pressed;
}

QPointF menuPositionBelow(const QRectF& anchor) { return {anchor.left(), anchor.bottom() + kShareMenuGap}; }

} // namespace brimlark
