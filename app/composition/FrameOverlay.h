#pragma once
// Pictures drawn over every finished frame of a composition (captions burnt
// into a copy): a painter at the frame's composition time. It also tells which
// part of the frame it covers at that time, so an export of an untouched
// picture can draw on the decoded 4:2:0 rows it covers and leave the rest as
// decoded, instead of turning every frame to BGRA and back.

#include <QRect>
#include <QSize>

class QPainter;

namespace brimlark {

class FrameOverlay {
public:
    virtual ~FrameOverlay() = default;
    // The part of a frame of `frameSize` (top-left origin, pixels) that paint() may
    // change at `seconds`; empty when it draws nothing then.
    virtual QRect coveredRect(QSize frameSize, double seconds) const = 0;
    // Draws over a frame of `frameSize` at `seconds`; the painter's origin is the
    // frame's top-left corner. May run on any thread, several frames at once.
    virtual void paint(QPainter& painter, QSize frameSize, double seconds) const = 0;
};

} // namespace brimlark
