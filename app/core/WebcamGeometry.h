#pragma once
// The webcam bubble's geometry as plain functions: the floating bubble
// window's sizes, limits, docking and gestures, the camera menu's stored
// sizes and the bubble's place in the capture area, and the bubble drawn
// inside a recording selection. Everything is in points in the bottom-left,
// y-up screen space (Qt positions are flipped once, by the callers).

#include "app/core/CaptureModel.h"
#include "app/core/WebcamCorner.h"
#include "platform/foundation/Geometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace brimlark::WebcamGeometry {

// ---- the floating bubble window ----------------------------------------------

inline constexpr double minimumSide = 48;            // no bubble is drawn smaller
inline constexpr double minimumBaseSize = 80;        // circle, portrait and construction
inline constexpr double maximumRoundBaseSize = 720;  // circle and portrait
inline constexpr double maximumFadeWidth = 4096;     // a fade strip before it is docked
inline constexpr double minimumFadeWidth = 120;
inline constexpr double portraitMinimumOnShapeChange = 220;
inline constexpr double fadeMinimumOnShapeChange = 280;
inline constexpr double gripZone = 22;
inline constexpr int defaultFadeIntensity = 40;

// The base size a new bubble starts at: its diameter within 80 … 720 (4096 for
// the fade, which is not docked yet and gets no 120 minimum).
double initialBaseSize(WebcamShapePreset shape, double diameter);
// The size limit of setBaseSize: 80 … 720 for the round shapes; for the fade
// 120 … the docking frame's width (4096 without one), the minimum winning.
double clampedBaseSize(WebcamShapePreset shape, double value, const std::optional<Rect>& fadeFrame);
// The base size after a change of shape: at least 220 for the portrait, 280 for the fade.
double baseSizeForNewShape(WebcamShapePreset shape, double baseSize);
// The corner radius that cuts a bubble of this shape and size: half the shorter
// side for the circle, the portrait card's rule, none for the fade strip.
double cornerRadius(WebcamShapePreset shape, double width, double height);
// A round bubble's window size for a base size (at least 48 wide; 3:4 for the portrait).
Size roundWindowSize(WebcamShapePreset shape, double baseSize);
// The frame of that size whose top-left corner stays where `current`'s is.
Rect keepingTopLeft(const Rect& current, Size size);
// The side a fade strip docks to: the left edge when asked for, else the right.
WebcamCorner dockSide(WebcamCorner corner);
// The docked strip: `width` wide, the frame's full height, on the side's edge.
Rect dockedFrame(const Rect& screenFrame, WebcamCorner side, double width);
// The widest a docked strip may grow: the frame's width, but never below 120.
double fadeMaximumWidth(const Rect& screenFrame);
// Where a new bubble opens: 24 in from the right of the visible frame, 140 up from its bottom.
Point bottomRightPlacement(const Rect& visibleFrame, Size window);

// ---- the bubble view: fade, grip and gestures --------------------------------

// The screen-side fade's mask, left to right: (location, opacity) stops.
struct FadeStop {
    double location;
    double opacity;
    bool operator==(const FadeStop&) const = default;
};
std::array<FadeStop, 3> fadeStops(WebcamCorner side, int intensity);
int clampedFadeIntensity(std::int64_t value);

// Whether a point of the view (y up, origin bottom-left) grabs the resize grip.
bool inGripZone(WebcamShapePreset shape, WebcamCorner side, Size bounds, Point p);

// A round bubble dragged by its grip by (dx, dy), dy positive downwards: the
// new base size, limited to 80 … 720.
double resizedRoundBaseSize(double startWidth, double dx, double downwards);
// A fade strip's width dragged by dx (away from its screen edge grows it).
double resizedFadeWidth(double startWidth, double dx, WebcamCorner side, double minWidth, double maxWidth);
// The strip's frame for that width: its screen edge stays.
Rect resizedFadeFrame(const Rect& startFrame, WebcamCorner side, double width);
// A fade strip dragged by dx inside its docking frame: the side its centre is
// now on and the frame docked there. It never leaves the edges.
struct FadeMove {
    WebcamCorner side;
    Rect frame;
};
FadeMove movedFade(const Rect& dragStartFrame, double dx, const Rect& dockingFrame, double minWidth, double maxWidth);

// ---- the camera menu's settings and the bubble in the capture area ----------

inline constexpr int menuMinimumSize = 88;
inline constexpr int menuMaximumRoundSize = 720;
inline constexpr int captureAreaInset = 16;

// The stored size's upper bound: 720, or for the fade the capture area's whole
// width but at least 280.
int storedSizeUpperBound(WebcamShapePreset shape, const Rect& captureRect);
// A size from the menu's slider stored: raised to 88, then lowered to the bound.
int clampedStoredSize(std::int64_t size, int upperBound);
// A slider's value as a whole number, halves away from zero.
std::int64_t roundedSliderValue(double value);

// What choosing a shape stores: the size adjusted to the shape and a corner
// that suits it (an edge for the fade, a corner for the others).
struct ShapeChoice {
    std::int64_t size;
    WebcamCorner corner;
    bool operator==(const ShapeChoice&) const = default;
};
ShapeChoice choosingShape(WebcamShapePreset shape, std::int64_t storedSize, WebcamCorner corner);

// A size the bubble reported from its own resize, as it is stored; none when
// it equals what is stored already (nothing to save).
std::optional<std::int64_t> storedSizeFromBubble(double reported, std::int64_t stored, int upperBound);

// The corner a round bubble is placed at: an edge means the bottom right.
WebcamCorner roundCorner(WebcamCorner corner);
// The edge a fade strip docks to: a corner means the right edge.
WebcamCorner fadeEdge(WebcamCorner corner);
// A round bubble's window origin in the capture rectangle, 16 in from its corner.
Point originInCaptureArea(WebcamCorner corner, const Rect& captureRect, Size window);
// A recording's region (top-left origin, y down) in the screen's y-up space.
Rect screenRectFromRegion(const CaptureRect& region, double mainScreenHeight);

// ---- the bubble inside a recording selection --------------------------------

// The bubble's frame inside the selection (view space, y up) for the options'
// size, shape and position: scaled down to fit 16 in from every edge, never
// below 48 on a side. A position other than the four corners sits bottom-left.
Rect selectionBubbleFrame(const Rect& selection, std::int64_t webcamSize, const std::optional<std::string>& shape,
                          const std::string& position);

} // namespace brimlark::WebcamGeometry
