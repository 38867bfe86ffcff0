#pragma once
// The window picker's decisions without a window system: which on-screen windows are offered and
// in which order, what a pick hands back, how many pixels a window's snapshot gets, the
// placeholder shown before one arrives, and the look of a card in each state.

#include "app/core/CaptureModel.h"
#include "platform/display/ShareableContent.h"
#include "platform/foundation/Geometry.h"

#include <QColor>
#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

struct WindowEntry {
    std::string appName;  // never empty
    std::string title;    // never empty
    Rect bounds;          // root space, scale 1
    std::uint32_t windowID = 0;
    std::optional<std::int32_t> processId;
    bool operator==(const WindowEntry&) const = default;
};

inline constexpr std::size_t kMaximumPickerWindows = 60;
inline constexpr int kThumbnailMaxPixel = 480;

using WindowPickHandler = std::function<void(const CaptureRect& rect, std::uint32_t windowID, const std::string& label)>;

// The ordinary windows of other programs, front to back as listed, then sorted by application
// name and title (code-point order, case first), at most 60. Our own windows are left out by name
// and by process.
std::vector<WindowEntry> discoverWindows(const std::vector<platform::WindowInfo>& windows,
                                         std::optional<std::int32_t> ownProcessId);

// What a pick hands back: the bounds rounded half away from zero, and "App — Title".
CaptureRect pickRect(const Rect& bounds);
std::string pickLabel(const WindowEntry& entry);

struct ScreenScale {
    Rect frame;
    double scale = 1;
};
// The scale of the first screen that meets the window, else the main screen's, else 2.
double backingScale(const Rect& windowFrame, const std::vector<ScreenScale>& screens,
                    std::optional<double> mainScreenScale);

struct SnapshotSize {
    int width = 0;
    int height = 0;
    bool operator==(const SnapshotSize&) const = default;
};
// The window's size in pixels at `scale`, never below 2 × 2. Frames beyond any real screen are
// limited first so the arithmetic stays in range.
SnapshotSize snapshotPixelSize(const Rect& windowFrame, double scale);
// Shrinks to `maxPixel` on the longer edge; never enlarges.
SnapshotSize limitedPixelSize(SnapshotSize size, int maxPixel);

// The square the icon takes in a placeholder of `size`: a side of 0.34 of the shorter edge,
// centred.
Rect placeholderIconRect(Size size);
// Dark grey with the icon centred; no text.
QImage windowPlaceholder(const QImage& icon, Size size);

struct CardChrome {
    QColor border;
    int borderWidth = 1;
    QColor background;
    bool operator==(const CardChrome&) const = default;
};
CardChrome cardChrome(bool selected, bool hovering);

} // namespace brimlark
