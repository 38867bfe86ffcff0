#pragma once
// Renders a composition's output frames in time order: each video track is
// decoded on a thread of its own, frames are composed on another (or by the
// video composition's compositor, on its thread), and the consumer, an export
// or a player, takes them one at a time; whatever encodes them runs on its
// own threads too. Every hand-over is a bounded queue of at most 8 frames (2
// for an export, whose consumer is an encoder with a queue of its own), so
// memory stays at a few frames whatever the consumer's pace.

#include "Composition.h"

#include <QImage>

#include <memory>
#include <optional>

namespace brimlark {

struct RenderedFrame {
    QImage image;        // premultiplied ARGB at the render size; null when `picture` is set
    double seconds = 0;  // composition time
    // With a picture filter (VideoComposition::pictureFilter) or a picture
    // compositor: the frame as 4:2:0 (its `owner` keeps the planes), and `image` is null.
    platform::VideoFrame picture;
};

// The frame as premultiplied ARGB for drawing: `image`, or `picture` converted.
QImage displayImage(const RenderedFrame& frame);

// The picture of layer instructions at `size` (premultiplied ARGB): each layer's
// frame through its transform, over black; without an instruction, the first
// frame filling it.
QImage drawLayerInstruction(const VideoCompositionInstruction* instruction, const std::map<TrackID, QImage>& frames,
                            QSize size);

// What composes an export's frames in 4:2:0 (VideoComposition::makePictureCompositor);
// none when they are drawn in RGB.
std::unique_ptr<PictureCompositor> exportPictureCompositor(const VideoComposition& video);

class CompositionRenderer {
public:
    static constexpr int kQueueDepth = 8;
    static constexpr int kExportQueueDepth = 2;

    // Starts at once: frames at `startSeconds` + n × the frame duration, before
    // `endSeconds` (none: the composition's duration). With `picturesToTheEnd` (an
    // export), a source whose pictures stop before its segment or its own index ends
    // is an error (MovieReaderSettings::picturesToTheEnd) rather than a last picture
    // held to the end; a player shows what there is. `forExport`: a video
    // composition that can make its frames from 4:2:0 pictures
    // (VideoComposition::makePictureCompositor) does, and they come as
    // `picture`; queues hold kExportQueueDepth frames, and the decoders leave
    // the cores to the encoder (MovieReaderSettings::besideAnEncoder).
    CompositionRenderer(Composition composition, VideoComposition video, double startSeconds = 0,
                        std::optional<double> endSeconds = std::nullopt, bool picturesToTheEnd = false,
                        bool forExport = false);
    // Stops every thread wherever it is.
    ~CompositionRenderer();
    CompositionRenderer(const CompositionRenderer&) = delete;
    CompositionRenderer& operator=(const CompositionRenderer&) = delete;

    // How many frames the range holds.
    std::int64_t frameCount() const;
    // The next frame; waits for it. None after the last or after cancel().
    // Throws brimlark::Error when a source could not be read or a frame not drawn.
    std::optional<RenderedFrame> next();
    // Stops; next() returns nothing from now on. Any thread.
    void cancel();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brimlark
