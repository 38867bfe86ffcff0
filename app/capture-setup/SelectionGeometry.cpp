/*
 * Computes where a selection, its size badge and its button row go, and converts a finished
 * selection into a capture rectangle. The functions keep no state: the view passes in points,
 * rectangles and bounds and stores what comes back. A drag takes its fixed corner from
 * resizeAnchorForCorner and feeds it to resizedRect on later moves, with the locked proportion
 * looked up in one preset table. Rectangles are y-up except for the results of captureRect and
 * actionRowPlacement, which measure downwards from the top.
 */
#include "SelectionGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace brimlark {

namespace {

struct PresetEntry {
    AspectRatioPreset preset;
    std::string_view raw;
    std::optional<double> ratio;
};

// Ratios are height over width, so r16x9 holds 0.5625 and a width of 400 goes with a height of
// 225. The order here is the order allAspectRatioPresets() returns.
constexpr std::array<PresetEntry, 9> kPresets{{
    {AspectRatioPreset::any, "any", std::nullopt},
    {AspectRatioPreset::r16x9, "r16x9", 9.0 / 16.0},
    {AspectRatioPreset::r9x16, "r9x16", 16.0 / 9.0},
    {AspectRatioPreset::r1x1, "r1x1", 1.0},
    {AspectRatioPreset::r4x5, "r4x5", 5.0 / 4.0},
    {AspectRatioPreset::r16x10, "r16x10", 10.0 / 16.0},
    {AspectRatioPreset::r3x2, "r3x2", 2.0 / 3.0},
    {AspectRatioPreset::r4x3, "r4x3", 3.0 / 4.0},
    {AspectRatioPreset::r21x9, "r21x9", 9.0 / 21.0},
}};

const PresetEntry& entry(AspectRatioPreset preset) {
    // The search result is dereferenced unchecked, so every enumerator needs a row in kPresets. A
    // new preset must be added to both, and the array size raised.
    return *std::find_if(kPresets.begin(), kPresets.end(), [&](const PresetEntry& e) { return e.preset == preset; });
}

} // namespace

const std::vector<AspectRatioPreset>& allAspectRatioPresets() {
    static const std::vector<AspectRatioPreset> all = [] {
        std::vector<AspectRatioPreset> presets;
        for (const auto& e : kPresets) presets.push_back(e.preset);
        return presets;
    }();
    return all;
}

std::string_view rawValue(AspectRatioPreset preset) { return entry(preset).raw; }

std::optional<AspectRatioPreset> aspectRatioPresetFromRaw(std::string_view raw) {
    for (const auto& e : kPresets)
        if (e.raw == raw) return e.preset;
    return std::nullopt;
}

std::optional<double> aspectRatio(AspectRatioPreset preset) { return entry(preset).ratio; }

namespace selection {

std::optional<Rect> spanned(std::optional<Point> a, std::optional<Point> b) {
    if (!a || !b) return std::nullopt;
    return Rect{std::min(a->x, b->x), std::min(a->y, b->y), std::abs(a->x - b->x), std::abs(a->y - b->y)};
}

bool isUsable(const Rect& rect) {
    // Standardized first, so a rectangle with negative width or height is judged by its real
    // extent.
    const Rect r = rect.standardized();
    return r.width >= minimumSettledSide && r.height >= minimumSettledSide;
}

std::optional<Point> resizeAnchorForCorner(Point p, const Rect& rect) {
    const std::array<std::pair<Point, Point>, 4> corners{{
        {{rect.minX(), rect.minY()}, {rect.maxX(), rect.maxY()}},
        {{rect.maxX(), rect.minY()}, {rect.minX(), rect.maxY()}},
        {{rect.minX(), rect.maxY()}, {rect.maxX(), rect.minY()}},
        {{rect.maxX(), rect.maxY()}, {rect.minX(), rect.minY()}},
    }};
    // On a small selection the grab areas overlap and the first match wins: a press in the middle
    // of a 20 by 20 rectangle grabs the bottom-left corner.
    for (const auto& [corner, opposite] : corners)
        if (std::abs(p.x - corner.x) <= cornerGrabMargin && std::abs(p.y - corner.y) <= cornerGrabMargin)
            return opposite;
    return std::nullopt;
}

Rect resizedRect(Point anchor, Point p, const Rect& bounds, AspectRatioPreset preset) {
    const double dx = p.x - anchor.x, dy = p.y - anchor.y;
    double w = std::max(std::abs(dx), minimumResizeSide);
    double h = std::max(std::abs(dy), minimumResizeSide);
    const auto ratio = aspectRatio(preset);
    if (ratio) {
        const double r = *ratio;
        // The side pulled further in proportion leads and the other follows. With r16x9, a pull of
        // 400 by 100 compares 100 with 225, so the width leads and the height becomes 225.
        if (std::abs(dy) > std::abs(dx) * r)
            w = h / r;
        else
            h = w * r;
        if (w < minimumResizeSide) {
            w = minimumResizeSide;
            h = minimumResizeSide * r;
        }
        // Checked after the width because raising the width can still leave the height short: at
        // r16x9 a width of 60 gives a height of 33.75, so the height is set to 60 and the width
        // grows to about 106.7.
        if (h < minimumResizeSide) {
            h = minimumResizeSide;
            w = minimumResizeSide / r;
        }
    }
    // The minimum comes before the room: near an edge an unlocked selection may reach past it.
    const double roomX = std::max(dx >= 0 ? bounds.maxX() - anchor.x : anchor.x - bounds.minX(), minimumResizeSide);
    const double roomY = std::max(dy >= 0 ? bounds.maxY() - anchor.y : anchor.y - bounds.minY(), minimumResizeSide);
    if (ratio) {
        // One factor for both sides keeps the proportion, and the cap of 1 means it only shrinks.
        // For 400 by 225 with 300 points of width left it is 0.75, giving 300 by 168.75. Locked
        // sides can end up under the minimum here.
        const double s = std::min({1.0, roomX / std::max(w, 1.0), roomY / std::max(h, 1.0)});
        w *= s;
        h *= s;
    } else {
        w = std::min(w, roomX);
        h = std::min(h, roomY);
    }
    // Dragging left or down puts the origin at the anchor minus the size, so the anchor stays the
    // fixed corner.
    return {dx >= 0 ? anchor.x : anchor.x - w, dy >= 0 ? anchor.y : anchor.y - h, w, h};
}

Rect applyAspect(const Rect& rect, const Rect& bounds, AspectRatioPreset preset) {
    const auto ratio = aspectRatio(preset);
    if (!ratio) return rect;
    const Rect r = rect.standardized();
    double w = r.width, h = r.height;
    // The longer side is cut, so the result fits inside the old rectangle: 400 by 400 becomes 400
    // by 225 for r16x9 and 225 by 400 for r9x16. The floor of 1 avoids dividing by a zero width.
    if (*ratio < h / std::max(w, 1.0))
        h = *ratio * w;
    else
        w = h / *ratio;
    return Rect{r.midX() - w / 2, r.midY() - h / 2, w, h}.intersection(bounds);
}

Rect movedRect(const Rect& start, Point startPoint, Point p, const Rect& bounds) {
    Rect moved{start.x + (p.x - startPoint.x), start.y + (p.y - startPoint.y), start.width, start.height};
    // The lower bound is applied last, so a selection larger than the view is pinned at 0.
    moved.x = std::max(0.0, std::min(moved.x, bounds.width - moved.width));
    moved.y = std::max(0.0, std::min(moved.y, bounds.height - moved.height));
    return moved;
}

CaptureRect captureRect(const Rect& globalRect, const Rect& screenFrame, std::optional<Point> displayOrigin) {
    const Rect s = globalRect.standardized();
    const Point o = displayOrigin.value_or(Point{screenFrame.x, screenFrame.y});
    // The vertical offset is the distance from the screen's top to the selection's top: in a frame
    // from 0 to 1080, a selection at y 200 with height 300 starts 580 down.
    return {std::round(o.x + (s.minX() - screenFrame.minX())), std::round(o.y + (screenFrame.maxY() - s.maxY())),
            std::round(s.width), std::round(s.height)};
}

std::string sizeBadgeText(const Rect& selection) {
    const Rect r = selection.standardized();
    const auto whole = [](double v) { return std::to_string(static_cast<long long>(std::round(v))); };
    return whole(r.width) + " x " + whole(r.height);
}

Rect badgeRect(const Rect& selection, Size text, std::optional<Rect> sheet) {
    // The badge is 8 taller than its text, so 14 leaves a gap of 6: with the selection at y 200
    // and text 16 high, it spans 170 to 194.
    double y = selection.minY() - text.height - 14;
    if (y <= 10) y = 10;
    Rect badge{selection.minX(), y, text.width + 18, text.height + 8};
    if (!sheet || !badge.intersects(*sheet)) return badge;
    constexpr double clearOfHandle = 10;  // the corner handle's radius is 5
    badge.x = selection.minX() + clearOfHandle;
    badge.y = selection.minY() + clearOfHandle;
    if (badge.intersects(*sheet)) badge.y = sheet->maxY() + 6;
    return badge;
}

std::string instructionText(SelectionMode mode) {
    return mode == SelectionMode::recording ? "Drag to select a recording area" : "Drag to select a screenshot area";
}

RowPlacement actionRowPlacement(const Rect& selection, Size view) {
    constexpr double gap = 12, rowHeight = 36, rowWidth = 200;
    const double H = view.height, W = view.width;
    double top;
    // Below needs more than 60 points under the selection. In a view 1080 high, a selection
    // starting at y 200 puts the row at 892.
    if (H - selection.minY() + gap + rowHeight + gap < H)
        top = H - selection.minY() + gap;
    else if (const double above = H - selection.maxY() - gap - rowHeight; above > gap)
        top = above;
    else
        top = std::max(H - 48, gap);
    // Right-aligned with the selection but held 12 inside the view: a right edge at 1000 gives
    // 800, and one at 150 gives 12. The left limit is applied last and wins in a narrow view.
    return {top, std::max(std::min(selection.maxX(), W - gap) - rowWidth, gap)};
}

std::optional<std::size_t> frameContaining(const std::vector<Rect>& frames, Point p) {
    // Where frames overlap, as with mirrored screens, the earlier one in the list is returned.
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].contains(p)) return i;
    return std::nullopt;
}

} // namespace selection
} // namespace brimlark
