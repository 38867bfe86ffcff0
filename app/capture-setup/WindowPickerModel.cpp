/*
 * Works out what the window picker offers and how it looks, in functions that keep no state
 * between calls. discoverWindows filters, sorts and caps the window list, and pickRect and
 * pickLabel turn an entry into what a pick hands back. For snapshots, backingScale finds the scale
 * that snapshotPixelSize takes, and limitedPixelSize can then shrink that size. The rest supplies
 * the placeholder picture and the card colours.
 */
#include "app/capture-setup/WindowPickerModel.h"

#include "platform/display/UnicodeText.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <set>

namespace brimlark {

namespace {

constexpr const char* kOwnApplicationName = "Brimlark";
// Far beyond any screen; keeps the products of outside numbers inside int.
constexpr double kLargestSide = 1 << 15;

// Rounds first and then limits to 2 to 32768, so 0.4 gives 2 and the cast to int cannot overflow.
int roundedSide(double value) {
    const double limited = std::clamp(std::round(value), 2.0, kLargestSide);
    return static_cast<int>(limited);
}

} // namespace

std::vector<WindowEntry> discoverWindows(const std::vector<platform::WindowInfo>& windows,
                                         std::optional<std::int32_t> ownProcessId) {
    std::vector<WindowEntry> entries;
    std::set<std::string> seen;
    for (const auto& window : windows) {
        if (window.layer != 0) continue;
        const std::string owner = window.owningApplication ? window.owningApplication->name : std::string();
        if (owner.empty() || window.title.empty() || owner == kOwnApplicationName) continue;
        // An id of 0 or less counts as unknown; such a window can be recognised as our own only by
        // its name.
        const std::optional<std::int32_t> pid =
            window.owningApplication && window.owningApplication->processId > 0
                ? std::optional(window.owningApplication->processId)
                : std::nullopt;
        if (pid && ownProcessId && *pid == *ownProcessId) continue;
        // The limits themselves are refused: 80 × 41 is dropped and 81 × 41 kept. Written as a
        // negated test, it also drops NaN sizes, for which both comparisons are false.
        if (!(window.frame.width > 80 && window.frame.height > 40)) continue;
        // The id is part of the key, so two windows with the same title both stay and only a
        // repeated listing of one window is dropped.
        const std::string key = owner + "|" + window.title + "|" + std::to_string(window.id);
        if (!seen.insert(key).second) continue;
        entries.push_back({owner, window.title, window.frame, window.id, pid});
    }
    // Composed texts compare byte by byte in code-point order: case-sensitive, the same in every locale.
    struct Keyed {
        std::string app, title;
        WindowEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    // The braces evaluate from left to right, so both names are read before the entry is moved
    // away. The composed texts serve only the sorting; the entry keeps its own spelling.
    for (auto& entry : entries)
        keyed.push_back({platform::canonicallyComposed(entry.appName), platform::canonicallyComposed(entry.title),
                         std::move(entry)});
    // Stable, so windows with equal name and title keep the order in which they were listed.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.app != b.app) return a.app < b.app;
        return a.title < b.title;
    });
    std::vector<WindowEntry> sorted;
    // The cap comes after the sort, so it keeps the first 60 by name, not the 60 frontmost.
    for (std::size_t i = 0; i < keyed.size() && i < kMaximumPickerWindows; ++i) sorted.push_back(std::move(keyed[i].entry));
    return sorted;
}

CaptureRect pickRect(const Rect& bounds) {
    const Rect r = bounds.standardized();
    // Each value is rounded by itself, so the far edge can shift: x 10.5 and width 20.5 give 11
    // and 21, ending at 32 instead of 31.
    return {std::round(r.x), std::round(r.y), std::round(r.width), std::round(r.height)};
}

std::string pickLabel(const WindowEntry& entry) { return entry.appName + " \u2014 " + entry.title; }

// The order of the screens decides, not the size of the overlap: a window across two screens gets
// the scale of the one listed first. Screens without a width are passed over.
double backingScale(const Rect& windowFrame, const std::vector<ScreenScale>& screens,
                    std::optional<double> mainScreenScale) {
    for (const auto& screen : screens) {
        if (screen.frame.width > 0 && screen.frame.intersects(windowFrame)) return screen.scale;
    }
    return mainScreenScale.value_or(2.0);
}

SnapshotSize snapshotPixelSize(const Rect& windowFrame, double scale) {
    const Rect r = windowFrame.standardized();
    // Sides are limited before the scaling and again after it: 40000 at scale 2 becomes 32768,
    // then 65536, then 32768.
    return {roundedSide(scale * std::min(r.width, kLargestSide)), roundedSide(scale * std::min(r.height, kLargestSide))};
}

SnapshotSize limitedPixelSize(SnapshotSize size, int maxPixel) {
    const int longest = std::max(size.width, size.height);
    if (maxPixel >= longest) return size;
    // For 2000 × 1400 and a limit of 480 the ratio is 0.24, giving 480 × 336. A very thin window
    // still gets 2 on its short side.
    const double ratio = double(maxPixel) / double(longest);
    return {roundedSide(ratio * size.width), roundedSide(ratio * size.height)};
}

Rect placeholderIconRect(Size size) {
    // For 300 × 200 the side is 68 and the square starts at 116, 66.
    const double side = std::min(size.width, size.height) * 0.34;
    return {size.width / 2 - side / 2, size.height / 2 - side / 2, side, side};
}

QImage windowPlaceholder(const QImage& icon, Size size) {
    QImage image(roundedSide(size.width), roundedSide(size.height), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgbF(0.16f, 0.16f, 0.16f, 1.0f));
    // Without an icon the result is the plain grey. An icon is stretched to the square whatever
    // its own proportions.
    if (!icon.isNull()) {
        const Rect r = placeholderIconRect(size);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(r.x, r.y, r.width, r.height), icon);
    }
    return image;
}

CardChrome cardChrome(bool selected, bool hovering) {
    const QColor accent = QColor::fromRgbF(1.0f, 0.482f, 0.2f, 1.0f);
    // Selected is tested before hovering, so a selected card keeps its accent look under the
    // pointer.
    if (selected) {
        QColor background = accent;
        background.setAlphaF(0.16f);
        return {accent, 2, background};
    }
    if (hovering) return {QColor::fromRgbF(1, 1, 1, 0.22f), 1, QColor::fromRgbF(0, 0, 0, 0.32f)};
    return {QColor::fromRgbF(1, 1, 1, 0.08f), 1, QColor::fromRgbF(0, 0, 0, 0.25f)};
}

} // namespace brimlark
