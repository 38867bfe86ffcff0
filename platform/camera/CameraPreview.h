#pragma once
// What a live camera preview needs: a modest picture size, and each picture
// as 32-bit B, G, R, A pixels (what QImage's RGB32 and an X11 24-bit visual
// hold on this machine), whatever the camera delivered.

#include "Camera.h"

#include <cstdint>
#include <vector>

namespace brimlark::platform {

// Fills `pixels` with the frame, tightly packed (width × 4 bytes a row), opaque.
// Reuses the vector's storage from frame to frame.
void convertToBGRA(const CameraFrame& frame, std::vector<std::uint8_t>& pixels);

// The size a preview asks for: the smallest offered at least 640 wide (a
// bubble never needs more), else the smallest offered; none offered: zero.
FrameSize previewFrameSize(const std::vector<FrameSize>& offered);

} // namespace brimlark::platform
