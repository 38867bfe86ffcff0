#pragma once
// A window's own icon from _NET_WM_ICON: the picture nearest a wanted size. The property is
// outside data: every picture's declared size is checked against what is there before any pixel
// is read, and an absurd or short picture ends the list.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brimlark::platform {

struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // rows of width, non-premultiplied ARGB
    bool operator==(const IconPixels&) const = default;
};

inline constexpr int kLargestIconSide = 1024;

// The picture whose longer side is nearest `side` (the larger one on a tie), from the property's
// 32-bit items: width, height, then width × height pixels, repeated.
std::optional<IconPixels> nearestIcon(std::span<const std::uint32_t> items, int side);

// The icon of the X11 window `windowId` nearest `side`, on a connection of its own with the X
// deadline. None without a display, a window, a usable property, or in time; never throws.
std::optional<IconPixels> windowIcon(std::uint32_t windowId, int side);

} // namespace brimlark::platform
