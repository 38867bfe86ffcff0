#pragma once
// A window of a decoded 4:2:0 picture magnified to fill a picture of its own,
// working on the planes as they are (no round trip through RGB): the auto
// zoom's per-frame work. The window keeps its fractions, so a window gliding
// by less than a pixel per frame glides in the output too instead of stepping.
// Bilinear on each plane, separable, in fixed point with 1/256 steps; pixels
// past the picture's edges repeat its edge pixels.

#include "MediaTypes.h"

#include <cstdint>
#include <memory>

namespace brimlark::platform {

// In the source's pixels, from its top-left corner.
struct CropWindow {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// Planes the caller owns; the chroma planes are (width + 1) / 2 by (height + 1) / 2.
struct I420Planes {
    int width = 0;
    int height = 0;
    std::uint8_t* y = nullptr;
    int yStride = 0;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    int chromaStride = 0;
};

// An i420 picture over planes the caller owns (no owner).
VideoFrame pictureOf(const I420Planes& planes);

// A new i420 picture that owns its planes, and those planes to write into.
struct NewI420Picture {
    VideoFrame frame;
    I420Planes planes;
};

// `width` × `height` (at least 1), rows on 32-byte boundaries; the samples are
// not set. Throws std::bad_alloc.
NewI420Picture newI420Picture(int width, int height);

// Pictures of one size handed out again once their last user lets go, so a
// stream of frames does not fault in fresh memory for every one. Any thread;
// the pool may go before the pictures it handed out.
class I420PicturePool {
public:
    I420PicturePool();
    ~I420PicturePool();
    I420PicturePool(const I420PicturePool&) = delete;
    I420PicturePool& operator=(const I420PicturePool&) = delete;

    // Like newI420Picture; a released picture of the same size when there is one.
    NewI420Picture take(int width, int height);

private:
    struct Shelf;
    std::shared_ptr<Shelf> shelf_;
};

// Scales `window` of the i420 `source` into `target`. Luma and chroma samples
// are mapped by their centres, chroma sited horizontally with the even luma
// column and vertically between the rows (H.264's default). False, and
// nothing written, for a source or target without pixels or a window that is
// not finite and above zero on both sides.
bool cropScaleI420(const VideoFrame& source, const CropWindow& window, const I420Planes& target);

// The same into a new i420 picture of `width` × `height` that owns its planes
// (from `pool` when given);
// the source's time stamp is kept. Throws std::invalid_argument where the
// above answers false, std::bad_alloc.
VideoFrame cropScaleI420(const VideoFrame& source, const CropWindow& window, int width, int height,
                         I420PicturePool* pool = nullptr);

} // namespace brimlark::platform
