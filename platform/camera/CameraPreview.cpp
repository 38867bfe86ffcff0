/*
 * Turns camera frames into opaque, tightly packed BGRA and picks a preview size from those
 * offered. Conversion goes row by row, because the source stride may exceed the packed row length.
 */
#include "CameraPreview.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace brimlark::platform {

namespace {

std::uint8_t clampByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// BT.601 limited range, the range a webcam's YUYV uses, in 8-bit fixed point.
void putYUV(std::uint8_t* out, int y, int u, int v) {
    // The factors are scaled by 256, and adding 128 rounds before the shift. White at y 235 with
    // neutral chroma gives (219 * 298 + 128) >> 8 = 255; brighter input overshoots and is clamped.
    const int c = (y - 16) * 298, d = u - 128, e = v - 128;
    out[0] = clampByte((c + 516 * d + 128) >> 8);
    out[1] = clampByte((c - 100 * d - 208 * e + 128) >> 8);
    out[2] = clampByte((c + 409 * e + 128) >> 8);
    out[3] = 255;
}

} // namespace

void convertToBGRA(const CameraFrame& frame, std::vector<std::uint8_t>& pixels) {
    const int width = std::max(frame.size.width, 0), height = std::max(frame.size.height, 0);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    pixels.resize(rowBytes * static_cast<std::size_t>(height));
    // The buffer already has the frame's size here, but without data its earlier contents stay.
    if (!frame.data) return;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = frame.data + static_cast<std::ptrdiff_t>(row) * frame.stride;
        std::uint8_t* out = pixels.data() + rowBytes * static_cast<std::size_t>(row);
        if (frame.format == CameraPixelFormat::bgra) {
            std::memcpy(out, in, rowBytes);
            for (int x = 0; x < width; ++x) out[x * 4 + 3] = 255;
            continue;
        }
        // Each four input bytes hold two pixels sharing one U and V. At width 5 the loop writes
        // four pixels, and the last comes from a third group.
        for (int x = 0; x + 1 < width; x += 2, in += 4, out += 8) {
            putYUV(out, in[0], in[1], in[3]);
            putYUV(out + 4, in[2], in[1], in[3]);
        }
        if (width % 2) putYUV(out, in[0], in[1], in[3]);
    }
}

FrameSize previewFrameSize(const std::vector<FrameSize>& offered) {
    std::optional<FrameSize> smallest, smallestWide;
    for (const FrameSize size : offered) {
        const auto area = [](FrameSize s) { return static_cast<long long>(s.width) * s.height; };
        if (!smallest || area(size) < area(*smallest)) smallest = size;
        // Of 1280x720, 640x480 and 320x240 this keeps 640x480.
        if (size.width >= 640 && (!smallestWide || area(size) < area(*smallestWide))) smallestWide = size;
    }
    return smallestWide.value_or(smallest.value_or(FrameSize{}));
}

} // namespace brimlark::platform
