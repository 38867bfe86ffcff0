#pragma once
// A recording made with auto zoom as a composition whose every frame is
// magnified and panned as its auto-zoom timeline says, and the zoomed movie
// rendered from it.
//
// The per-frame work is the video composition's picture filter: the visible
// window is cropped from the decoded 4:2:0 picture and scaled back to the
// frame's size; frames at rest (scale up to 1.0001) pass untouched. Render
// size and frame timing follow the source; a rotated source is zoomed upright,
// its presses being measured on the upright region.
//
// Players use it like the framed composition: render `composition` through
// `videoComposition`; the renderer hands out 4:2:0 frames (RenderedFrame::picture).

#include "AutoZoomTimeline.h"
#include "Composition.h"
#include "platform/foundation/Error.h"
#include "platform/media/CropScale.h"
#include "platform/media/MovieExport.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace brimlark {

// Where the visible window of a zoomed frame lies: magnified `scale` times,
// kept wholly inside the frame; fractions kept.
struct ZoomWindow {
    double scale = 1;
    double left = 0, top = 0;  // from the frame's top-left corner
    double width = 0, height = 0;
    // The same window for a bottom-up picture: its bottom edge above the
    // frame's, and the translation that follows magnifying by `scale` to bring
    // the window's lower-left corner to the origin.
    double bottom = 0;
    double translateX = 0, translateY = 0;
};

// Above this the picture is zoomed; at or below it the frame stays as it is.
inline constexpr double kZoomRestScale = 1.0001;

// The window of a frame of `frame` pixels in `state`; none when the frame is
// shown as it is.
std::optional<ZoomWindow> zoomWindow(Size frame, const AutoZoomState& state);

// A 4:2:0 picture zoomed as `state` says, a new picture of the same size (from
// `pool` when given); the picture itself when it is shown as it is (or is not 4:2:0).
platform::VideoFrame zoomPicture(const platform::VideoFrame& picture, const AutoZoomState& state,
                                 platform::I420PicturePool* pool = nullptr);

struct ZoomComposition {
    Composition composition;  // the movie's picture, and its sound when it has any
    VideoComposition videoComposition;

    inline static constexpr const char* kErrorDomain = "Brimlark.Zoom";
    enum ErrorCode : long { noCompatiblePreset = 1 };

    // The zoomed composition of a movie and its cursor side file; none when
    // there is nothing to zoom (no presses) or the movie cannot be zoomed (not
    // readable, no picture, 1 pixel or less on a side). Reads the files: blocks,
    // run it on a worker.
    static std::optional<ZoomComposition> make(const std::filesystem::path& movie,
                                               const std::filesystem::path& cursorSidecar);

    // Renders the zoomed movie to `destination`: true when written, false when
    // there is nothing to zoom (no cursor path, no such file, or `make` gives
    // none), in which case nothing was written. QuickTime when the recording's
    // extension is "mov" in any case, else MP4; the picture near-lossless
    // (x264 constant quality, an intermediate that is encoded again), the sound
    // copied. Written beside the destination and renamed over it only when
    // complete, so a failure leaves the destination as it was and no partial
    // file. `onProgress` (0…1) is called from the exporting thread at most every
    // 0.2 s, and with 1.0 once, after success. Blocks: run it on a worker.
    // Throws brimlark::Error: ours (no compatible preset) or the engine's
    // (platform::exportCancelledError() once `stop` is asked; nothing is written then).
    static bool exportMovie(const std::string& recordingPath, const std::optional<std::string>& cursorDataPath,
                            const std::filesystem::path& destination, const platform::ExportProgress& onProgress = {},
                            std::stop_token stop = {});
};

} // namespace brimlark
