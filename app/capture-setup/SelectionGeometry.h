#pragma once
// The selection overlay's arithmetic, as pure functions. Everything here is in the overlay view's
// own space: origin at the bottom-left corner of the screen it covers, y growing upwards, in points
// (one point is one pixel on X11). The view converts Qt's top-left, y-down positions into this
// space in one place (SelectionOverlayView::toView), so these rules read as the design states them.

#include "app/core/CaptureModel.h"
#include "platform/foundation/Geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {

// What the selection is for.
enum class SelectionMode { screenshot, recording };
// How a recording overlay is confirmed once a selection is drawn; no effect on screenshots.
enum class RecordingOverlayStyle { classicIsland, aspectSheet, hudControlled };

enum class AspectRatioPreset { any, r16x9, r9x16, r1x1, r4x5, r16x10, r3x2, r4x3, r21x9 };

const std::vector<AspectRatioPreset>& allAspectRatioPresets();
std::string_view rawValue(AspectRatioPreset preset);
std::optional<AspectRatioPreset> aspectRatioPresetFromRaw(std::string_view raw);
// Height divided by width; none for `any`.
std::optional<double> aspectRatio(AspectRatioPreset preset);

namespace selection {

constexpr double cornerGrabMargin = 14;  // how near a corner a press must be to resize
constexpr double minimumResizeSide = 60; // a resize never makes a side shorter before the room clamp
constexpr double minimumSettledSide = 8; // a rubber band smaller than this is discarded

// The rectangle spanned by two points (positive size), or none when either is missing.
std::optional<Rect> spanned(std::optional<Point> a, std::optional<Point> b);
// Whether a selection is big enough to capture: at least 8 by 8.
bool isUsable(const Rect& rect);

// The corner opposite the one `p` grabs (corners tried bottom-left, bottom-right, top-left,
// top-right), or none when no corner is within the grab margin.
std::optional<Point> resizeAnchorForCorner(Point p, const Rect& rect);
// The selection while a corner is dragged to `p` with `anchor` fixed.
Rect resizedRect(Point anchor, Point p, const Rect& bounds, AspectRatioPreset preset);
// The rectangle fitted to the preset around its own centre, clipped to the bounds.
Rect applyAspect(const Rect& rect, const Rect& bounds, AspectRatioPreset preset);
// `start` moved by the pointer's travel, kept inside the bounds (pinned at 0 when larger).
Rect movedRect(const Rect& start, Point startPoint, Point p, const Rect& bounds);

// A selection given in the global y-up space (origin at the primary screen's bottom-left) turned
// into a CaptureRect: `displayOrigin` is the top-left of the screen's display in the y-down space
// of the primary display; without it the screen frame's own origin stands in. Rounded to whole
// points, halves away from zero.
CaptureRect captureRect(const Rect& globalRect, const Rect& screenFrame, std::optional<Point> displayOrigin);

// "1280 x 720": the size rounded, halves away from zero.
std::string sizeBadgeText(const Rect& selection);
// The badge below the selection's left corner, held 10 points above the screen's bottom. When it
// would lie under `sheet` (the aspect sheet, which sits 14 points under the selection) it moves
// inside the selection's lower-left corner, 10 points in from both edges so that the corner handle
// stays clear of it; where the sheet covers that too, 6 points above the sheet, as far in.
Rect badgeRect(const Rect& selection, Size text, std::optional<Rect> sheet = std::nullopt);
// "Drag to select a screenshot area" / "... recording area".
std::string instructionText(SelectionMode mode);

// Where the Cancel/confirm row goes, measured from the view's top-left corner (Qt's layout
// space): below the selection when there is room, else above it, else against the bottom.
struct RowPlacement {
    double top = 0;
    double leading = 0;
    bool operator==(const RowPlacement&) const = default;
};
RowPlacement actionRowPlacement(const Rect& selection, Size view);

// The first frame that holds the point (minimum edges inside, maximum edges outside).
std::optional<std::size_t> frameContaining(const std::vector<Rect>& frames, Point p);

} // namespace selection
} // namespace brimlark
