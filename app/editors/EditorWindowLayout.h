#pragma once
// The screenshot editor window's sizes and magnifications, without a window.

#include "app/editors/EditorCanvasModel.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace brimlark {

inline constexpr double kEditorToolbarHeight = 104;
inline constexpr double kEditorSidebarWidth = 320;
inline constexpr QSizeF kEditorMinimumWindowSize{760, 480};
inline constexpr double kEditorMinimumMagnification = 0.1;
inline constexpr double kEditorMaximumMagnification = 8;

// The window's content size for a canvas of `canvas` on a screen whose available area is
// `availableScreen` (none: no screen, taken as 1280 × 800), with or without the transcript
// column.
QSizeF editorWindowSize(QSizeF canvas, std::optional<QSizeF> availableScreen, bool withSidebar);

// "Reset zoom": the canvas fitted into its visible part, never above 1 nor below 0.1. None
// when a size is not positive.
std::optional<double> resetZoomMagnification(QSizeF visible, QSizeF canvas);

// Fitting after a resize or a frame change: the canvas fitted into the scroll area, never
// above 1; none when the current magnification is already within 0.001 of it or a size is
// 1 or less.
std::optional<double> fitMagnificationChange(QSizeF scrollArea, QSizeF canvas, double current);

// A magnification held within 0.1 to 8.
double clampedMagnification(double magnification);

// A tool button pressed: the active tool's own button puts it down, another takes its tool.
EditorTool toolAfterPressing(EditorTool active, EditorTool pressed);

// Where a menu opens below its anchor button: at its left edge, 4 points under it.
inline constexpr double kShareMenuGap = 4;
QPointF menuPositionBelow(const QRectF& anchor);

} // namespace brimlark
