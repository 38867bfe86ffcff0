/*
 * Computes the webcam bubble's sizes, frames and fade mask from the values passed in, keeping no
 * state between calls. A fade strip is as tall as its frame and tied to the left or right edge, so
 * only its width and side vary; the round shapes have a base size, from which the height follows,
 * and a corner. Gesture functions work from the size or frame at the start of the drag plus the
 * total movement, so callers must not feed back intermediate results.
 */
#include "WebcamGeometry.h"

#include "RecordingCore/WebcamBubbleShape.h"

#include <algorithm>
#include <cmath>

namespace brimlark::WebcamGeometry {

double initialBaseSize(WebcamShapePreset shape, double diameter) {
    const double upper = shape == WebcamShapePreset::screenSideFade ? maximumFadeWidth : maximumRoundBaseSize;
    return std::max(std::min(diameter, upper), minimumBaseSize);
}

double clampedBaseSize(WebcamShapePreset shape, double value, const std::optional<Rect>& fadeFrame) {
    if (shape != WebcamShapePreset::screenSideFade)
        return std::max(std::min(value, maximumRoundBaseSize), minimumBaseSize);
    const double upper = fadeFrame ? fadeFrame->standardized().width : maximumFadeWidth;
    // The minimum is applied last, so it wins over a narrow frame: 300 in a frame 100 wide becomes
    // 100, then 120. std::clamp would not allow limits that cross like this.
    return std::max(std::min(value, upper), minimumFadeWidth);
}

// Sizes are only raised here, never lowered, so a wide fade strip's size passes through unchanged
// for a circle; the upper limits are applied elsewhere.
double baseSizeForNewShape(WebcamShapePreset shape, double baseSize) {
    switch (shape) {
    case WebcamShapePreset::roundedPortrait3x4: return std::max(baseSize, portraitMinimumOnShapeChange);
    case WebcamShapePreset::screenSideFade: return std::max(baseSize, fadeMinimumOnShapeChange);
    case WebcamShapePreset::circle: break;
    }
    return baseSize;
}

double cornerRadius(WebcamShapePreset shape, double width, double height) {
    switch (shape) {
    case WebcamShapePreset::circle: return WebcamBubbleShape::circleRadius(width, height);
    case WebcamShapePreset::roundedPortrait3x4: return WebcamBubbleShape::roundedPortraitRadius(width, height);
    case WebcamShapePreset::screenSideFade: break;
    }
    return 0;
}

Size roundWindowSize(WebcamShapePreset shape, double baseSize) {
    const double w = std::max(baseSize, minimumSide);
    return {w, shape == WebcamShapePreset::roundedPortrait3x4 ? w * 4 / 3 : w};
}

Rect keepingTopLeft(const Rect& current, Size size) {
    // With y pointing up, the origin is the bottom edge and has to move when the height changes. A
    // frame at y 100 and 200 high has its top at 300, so a new height of 260 puts the origin at
    // 40.
    return {current.minX(), current.maxY() - size.height, size.width, size.height};
}

WebcamCorner dockSide(WebcamCorner corner) {
    return corner == WebcamCorner::leftEdge ? WebcamCorner::leftEdge : WebcamCorner::rightEdge;
}

Rect dockedFrame(const Rect& screenFrame, WebcamCorner side, double width) {
    const Rect f = screenFrame.standardized();
    const double x = dockSide(side) == WebcamCorner::leftEdge ? f.minX() : f.maxX() - width;
    return {x, f.minY(), width, f.height};
}

double fadeMaximumWidth(const Rect& screenFrame) {
    return std::max(minimumFadeWidth, screenFrame.standardized().width);
}

Point bottomRightPlacement(const Rect& visibleFrame, Size window) {
    // The window's height plays no part, because the origin is its bottom-left corner.
    return {visibleFrame.maxX() - window.width - 24, visibleFrame.minY() + 140};
}

// The limits are applied in 64 bits before narrowing, so a huge value becomes 100 instead of
// wrapping.
int clampedFadeIntensity(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 0, 100)); }

std::array<FadeStop, 3> fadeStops(WebcamCorner side, int intensity) {
    const double f = clampedFadeIntensity(intensity);
    // Intensity 0 keeps 0.88 of the width whole and 100 keeps 0.30. At 40 it is 0.648, so the left
    // strip's middle stop is at 0.648 and the right strip's, mirrored, at 0.352.
    const double solid = 0.88 - 0.58 * f / 100;  // how far the picture stays whole from the screen edge
    if (dockSide(side) == WebcamCorner::leftEdge) return {{{0, 1}, {solid, 1}, {1, 0}}};
    return {{{0, 0}, {1 - solid, 1}, {1, 1}}};
}

bool inGripZone(WebcamShapePreset shape, WebcamCorner side, Size bounds, Point p) {
    if (shape == WebcamShapePreset::screenSideFade) {
        // The strip is gripped along the full height of the edge facing the screen's middle, on
        // either side of that line; its other edge is the docked one.
        const double innerEdge = dockSide(side) == WebcamCorner::leftEdge ? bounds.width : 0;
        return std::abs(p.x - innerEdge) <= gripZone;
    }
    return std::hypot(p.x - bounds.width, p.y) < gripZone;  // the bottom-right corner is (width, 0)
}

double resizedRoundBaseSize(double startWidth, double dx, double downwards) {
    // Averaging the two movements lets a diagonal drag follow the pointer: 40 right and 40 down
    // grow the bubble by 40, while 40 right alone grows it by 20.
    return std::max(std::min(startWidth + (dx + downwards) * 0.5, maximumRoundBaseSize), minimumBaseSize);
}

double resizedFadeWidth(double startWidth, double dx, WebcamCorner side, double minWidth, double maxWidth) {
    // A right-docked strip grows when dragged left: from 300, a dx of -50 gives 350.
    const double width = startWidth + (dockSide(side) == WebcamCorner::leftEdge ? dx : -dx);
    return std::max(std::min(width, maxWidth), minWidth);
}

Rect resizedFadeFrame(const Rect& startFrame, WebcamCorner side, double width) {
    const Rect s = startFrame.standardized();
    // The anchor is the strip's own outer edge, not the screen's: a right-hand strip from 1520 to
    // 1920 resized to 500 starts at 1420.
    const double x = dockSide(side) == WebcamCorner::leftEdge ? s.minX() : s.maxX() - width;
    return {x, s.minY(), width, s.height};
}

FadeMove movedFade(const Rect& dragStartFrame, double dx, const Rect& dockingFrame, double minWidth,
                   double maxWidth) {
    const double width = std::max(std::min(dragStartFrame.standardized().width, maxWidth), minWidth);
    // The strip's centre decides, not the pointer. In a frame from 0 to 1920, a strip centred at
    // 200 and dragged by 700 reaches 900 and stays left; dragged by 760 it reaches 960, and the
    // tie goes right.
    const WebcamCorner side =
        dragStartFrame.midX() + dx < dockingFrame.midX() ? WebcamCorner::leftEdge : WebcamCorner::rightEdge;
    return {side, dockedFrame(dockingFrame, side, width)};
}

int storedSizeUpperBound(WebcamShapePreset shape, const Rect& captureRect) {
    if (shape != WebcamShapePreset::screenSideFade) return menuMaximumRoundSize;
    const double width = std::trunc(std::abs(captureRect.width));
    // A width beyond any screen cannot be a capture area; 280 is what the fade needs at least.
    if (!std::isfinite(width) || width > 1e6) return static_cast<int>(fadeMinimumOnShapeChange);
    // The cast is valid only because the check above has already turned away NaN, infinity and
    // widths an int cannot hold.
    return std::max(static_cast<int>(width), static_cast<int>(fadeMinimumOnShapeChange));
}

int clampedStoredSize(std::int64_t size, int upperBound) {
    // The bound is applied last and would win over 88, but storedSizeUpperBound gives at least
    // 280, so the two do not cross.
    return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(size, menuMinimumSize), upperBound));
}

std::int64_t roundedSliderValue(double value) {
    if (!std::isfinite(value)) return 0;
    // Limiting before the cast matters, since converting a double outside the 64-bit range is
    // undefined.
    return static_cast<std::int64_t>(std::round(std::clamp(value, -1e15, 1e15)));
}

ShapeChoice choosingShape(WebcamShapePreset shape, std::int64_t storedSize, WebcamCorner corner) {
    switch (shape) {
    case WebcamShapePreset::screenSideFade:
        return {std::max<std::int64_t>(storedSize, 280), fadeEdge(corner)};
    case WebcamShapePreset::roundedPortrait3x4:
        return {std::clamp<std::int64_t>(storedSize, 220, 720), roundCorner(corner)};
    case WebcamShapePreset::circle: break;
    }
    // The circle only lowers the size: a fade width of 1500 becomes 720, but a small size is kept
    // as it is.
    return {std::min<std::int64_t>(storedSize, 720), roundCorner(corner)};
}

std::optional<std::int64_t> storedSizeFromBubble(double reported, std::int64_t stored, int upperBound) {
    if (!std::isfinite(reported)) return std::nullopt;
    const double n = std::trunc(std::clamp(reported, -1e9, 1e9));
    // The value is already whole, so below 89 means 88 or less. A reported 300.7 is cut to 300,
    // and if 300 is stored there is nothing to save.
    const std::int64_t size = n < menuMinimumSize + 1 ? menuMinimumSize
                                                      : std::min<std::int64_t>(static_cast<std::int64_t>(n), upperBound);
    if (size == stored) return std::nullopt;
    return size;
}

WebcamCorner roundCorner(WebcamCorner corner) { return isScreenEdge(corner) ? WebcamCorner::bottomRight : corner; }

// The earlier corner is not remembered: topLeft becomes rightEdge for the fade, and roundCorner
// then turns that into bottomRight.
WebcamCorner fadeEdge(WebcamCorner corner) { return isScreenEdge(corner) ? corner : WebcamCorner::rightEdge; }

Point originInCaptureArea(WebcamCorner corner, const Rect& captureRect, Size window) {
    const Rect r = captureRect.standardized();
    const double inset = captureAreaInset;
    // The window is not shrunk here; one larger than the room extends past the side opposite its
    // corner.
    const double left = r.minX() + inset, right = r.maxX() - window.width - inset;
    const double bottom = r.minY() + inset, top = r.maxY() - window.height - inset;
    switch (roundCorner(corner)) {
    case WebcamCorner::topLeft: return {left, top};
    case WebcamCorner::topRight: return {right, top};
    case WebcamCorner::bottomLeft: return {left, bottom};
    default: break;
    }
    return {right, bottom};
}

Rect screenRectFromRegion(const CaptureRect& region, double mainScreenHeight) {
    // The region's lower edge becomes the origin: y 100 and height 300 on a main screen 1080 high
    // give 680.
    return {region.x, mainScreenHeight - region.y - region.height, region.width, region.height};
}

Rect selectionBubbleFrame(const Rect& selection, std::int64_t webcamSize, const std::optional<std::string>& shape,
                          const std::string& position) {
    const Rect s = selection.standardized();
    const double base = std::max(static_cast<double>(webcamSize), minimumSide);
    double w = base;
    double h = shape == std::optional<std::string>("rounded-portrait-3x4") ? base * 4 / 3 : base;
    const double roomW = std::max(s.width - 2 * captureAreaInset, minimumSide);
    const double roomH = std::max(s.height - 2 * captureAreaInset, minimumSide);
    const double sx = roomW / w, sy = roomH / h;
    if (sx < 1 || sy < 1) {
        // One factor for both sides keeps the proportions. A 300 by 400 portrait in a 400 by 240
        // selection has 368 by 208 of room, so the height's 0.52 wins and gives 156 by 208. Only
        // the 48 minimum below can change the proportions.
        const double scale = std::min(sx, sy);
        w = std::max(w * scale, minimumSide);
        h = std::max(h * scale, minimumSide);
    }
    // The screen sides (and unknown text) have no corner in a selection: they sit bottom-left.
    const auto corner = parseWebcamCorner(position).value_or(WebcamCorner::bottomLeft);
    const bool right = corner == WebcamCorner::bottomRight || corner == WebcamCorner::topRight;
    const bool top = corner == WebcamCorner::topLeft || corner == WebcamCorner::topRight;
    const double x = right ? s.maxX() - w - captureAreaInset : s.minX() + captureAreaInset;
    const double y = top ? s.maxY() - h - captureAreaInset : s.minY() + captureAreaInset;
    return {x, y, w, h};
}

} // namespace brimlark::WebcamGeometry
