#pragma once
// 32-bit BGRX pictures (what X11 gives) to 8-bit YUV 4:2:0 planes, limited
// range, by BT.709 (what the recorder tags its movies with) or BT.601, and back
// for showing a 4:2:0 picture.

#include "MediaTypes.h"

#include <cstdint>

namespace brimlark::platform {

enum class ColorMatrix { bt709, bt601 };

// `width` and `height` are even. Chroma is the average of each 2x2 block.
void convertBGRXToI420(const std::uint8_t* bgrx, int bgrxStride, int width, int height, std::uint8_t* y, int yStride,
                       std::uint8_t* u, int uStride, std::uint8_t* v, int vStride,
                       ColorMatrix matrix = ColorMatrix::bt709);

// An i420 picture as opaque BGRA (full range) into `bgra`, `width` × `height`
// of the picture. False for a picture that is not i420 or has no pixels.
bool convertI420ToBGRA(const VideoFrame& picture, std::uint8_t* bgra, int bgraStride);

} // namespace brimlark::platform
