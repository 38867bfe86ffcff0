#pragma once
// A framed window recording as one composition: the window movie on a card
// with its shadow on the style's background, and the camera movie, when one
// was recorded beside it, as a bubble from the moment the camera started.
//
// Silent by design: nothing comes back when the movie cannot be framed (no
// style, no movie, no picture), and a camera or sound that cannot be used is
// left out. Callers read "nothing" as "not framed".

#include "Composition.h"
#include "FrameEnvironment.h"
#include "app/core/CaptureModel.h"
#include "app/core/FrameStyle.h"
#include "app/core/WorkerPool.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace brimlark {

struct FramedComposition {
    Composition composition;
    VideoComposition videoComposition;
    // Of the one instruction, for callers that report them.
    TrackID windowTrackID = kInvalidTrackID;
    TrackID webcamTrackID = kInvalidTrackID;  // kInvalidTrackID: no camera
};

// The screen width the bubble's size refers to: the main screen's width, 1440
// without a screen.
double framingReferenceWidth(const ScreenInfo& screens = systemScreenInfo());

// Builds the composition of a window movie and an optional camera movie.
// `renderSize` frames at a fixed destination size (the card fitted inside,
// never cropped); by default the canvas the still framing gives the content.
// Opens the files: blocks, run it on a worker.
std::optional<FramedComposition> makeWebcamFrameComposition(const std::filesystem::path& windowMovie,
                                                            const std::optional<std::filesystem::path>& webcamMovie,
                                                            const RecordingOptions& options, const FrameStyle& style,
                                                            double referenceWidth,
                                                            std::optional<Size> renderSize = std::nullopt,
                                                            const ScreenInfo& screens = systemScreenInfo());

// The framed composition of a capture whose options carry an enabled frame
// style and whose movie exists; its camera side file when that exists.
// Blocks: run it on a worker.
std::optional<FramedComposition> resolveFramedComposition(const Capture& capture, double referenceWidth,
                                                          std::optional<Size> renderSize = std::nullopt,
                                                          const ScreenInfo& screens = systemScreenInfo());

// The same from the main thread: the screen is read there, the files on the
// worker pool, and `done` is called on the main thread while `guard` lives.
void resolveFramedCompositionAsync(const Capture& capture, Guard guard,
                                   std::function<void(std::optional<FramedComposition>)> done,
                                   std::optional<Size> renderSize = std::nullopt);

} // namespace brimlark
