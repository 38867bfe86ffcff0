#pragma once
// The recording configuration window's arithmetic, without a window: its content size, the size
// the framed preview is rendered at, where the fitted preview sits in its view, and the camera
// bubble's frame, shape and glyph over it. Points, in the preview view's bottom-left, y-up space.

#include "app/core/CaptureModel.h"
#include "platform/foundation/Geometry.h"

#include <optional>
#include <string>

namespace brimlark::RecordingConfigLayout {

inline constexpr double sidebarWidth = 320;
inline constexpr double headerHeight = 40;
inline constexpr double bottomBarHeight = 64;
inline constexpr double renderLongEdge = 1280;
inline constexpr Size fallbackRenderSize{1920, 1080};
inline constexpr Size placeholderSize{1280, 800};
inline constexpr double fallbackScreenWidth = 1440;

// 0.92 of the primary screen's available area, at most 1200 × 800; a 1440 × 900 area without
// a screen. No lower bound.
Size contentSize(std::optional<Size> availableArea);

// The framed preview's size: the snapshot scaled to 1280 on its long edge (up or down), each side
// rounded half away from zero and at least 2; 1920 × 1080 for a snapshot not larger than 1 on
// both sides.
Size renderSize(Size snapshot);

// An image of `image` size fitted into `bounds` keeping its proportions, centred; the bounds
// themselves when either has no area.
Rect fittedRect(Size image, const Rect& bounds);

// The bubble over a displayed preview of width W: the options' size scaled from the screen's
// width (1440 without a screen) to W, kept within 8 % … 75 % of W; 4:3 tall for the rounded
// portrait; a margin of 4 % of W from the corner `parseWebcamCorner` reads (bottom-right for
// anything else; the screen edges at the bottom). None while the displayed rectangle is 2 or less
// on a side.
std::optional<Rect> bubbleFrame(const Rect& displayed, std::optional<double> screenWidth,
                                const RecordingOptions& options);

// The rounded outline's corner radius: half the shorter side for the circle (drawn as the
// inscribed ellipse), the portrait card's rule, 0 for the screen-side fade.
double bubbleCornerRadius(WebcamShapePreset shape, Size bubble);

// The placeholder's video glyph: a square of 0.32 of the shorter side, centred.
Rect glyphRect(Size bubble);

// The name shown for a window: its application's, else its title, else "Window".
std::string sourceName(const std::string& appName, const std::string& title);

} // namespace brimlark::RecordingConfigLayout
