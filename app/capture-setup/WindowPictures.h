#pragma once
// Pictures of other programs' windows, as images: a window's own icon and a snapshot of its
// pixels. Both block on the X server (within its deadline): call them off the main thread.

#include <QImage>

#include <cstdint>

namespace brimlark {

// The icon nearest `side`; null when the window carries none.
QImage windowIconImage(std::uint32_t windowID, int side);

// The window's pixels at full size; null when it cannot be read.
QImage windowSnapshotImage(std::uint32_t windowID);

} // namespace brimlark
