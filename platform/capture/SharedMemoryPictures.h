#pragma once
// The shared-memory segments the X server writes captured pictures into, shared with every
// frame still on its way to the encoder, and the pointer drawn onto a picture.

#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/shm.h>
#include <vector>

namespace brimlark::platform {

// One shared-memory segment the server writes pictures into.
struct ShmBuffer {
    int shmid = -1;
    std::uint8_t* address = nullptr;
    size_t size = 0;
    xcb_shm_seg_t segment = 0;
    std::atomic<bool> inUse{false};

    ~ShmBuffer() {
        if (address) ::shmdt(address);
    }
};

// The buffers, shared with every frame still travelling downstream, so a frame
// never outlives its pixels even when the capture is gone.
struct ShmPool {
    std::vector<std::unique_ptr<ShmBuffer>> buffers;

    ShmBuffer* acquire() {
        for (auto& b : buffers) {
            bool expected = false;
            if (b->inUse.compare_exchange_strong(expected, true)) return b.get();
        }
        return nullptr;
    }
};

inline std::shared_ptr<void> ownerOf(const std::shared_ptr<ShmPool>& pool, ShmBuffer* buffer) {
    return std::shared_ptr<void>(buffer, [pool](void* b) { static_cast<ShmBuffer*>(b)->inUse = false; });
}

// Source-over of XFixes' premultiplied ARGB cursor onto a BGRX picture.
void drawCursor(std::uint8_t* pixels, int width, int height, int stride, const xcb_xfixes_get_cursor_image_reply_t* cursor,
                int originX, int originY);

} // namespace brimlark::platform
