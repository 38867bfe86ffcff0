#pragma once
// One captured picture on its way from the screen capture to the movie writer.

#include <cstdint>
#include <memory>

namespace brimlark::platform {

// 32-bit pixels in memory order B, G, R, X (X11's little-endian TrueColor), top row first.
struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;                  // bytes per row
    const std::uint8_t* pixels = nullptr;
    std::int64_t ptsNanoseconds = 0; // CLOCK_MONOTONIC, when the picture was taken
    // Keeps `pixels` alive; the capture's buffer returns to its pool when the
    // last copy of this is released (the writer does so once it has converted it).
    std::shared_ptr<void> owner;
};

} // namespace brimlark::platform
