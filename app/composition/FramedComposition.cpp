/*
 * Assembles the tracks, timing and drawing instruction that play a window recording framed, with
 * its camera movie if one can be used. A capture is checked for an enabled style and an existing
 * movie, then both movies are probed and placed on one timeline whose length is the window
 * movie's. The result holds a single instruction for that whole length, which carries the style,
 * sizes and track ids to the compositor. The asynchronous entry reads the screen first and hands
 * the worker a copy, so the worker does not ask the system for it.
 */
#include "FramedComposition.h"

#include "FrameStyleRenderer.h"
#include "WebcamCompositor.h"
#include "app/core/RecordingFrameDuration.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace brimlark {

namespace {

constexpr double kReferenceWidthWithoutScreen = 1440;
// Durations keep the source's precision; placements are at the composition's 600.
constexpr std::int32_t kDurationTimescale = 90000;

bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code form reports a failed lookup as false instead of throwing.
    return std::filesystem::exists(path, error);
}

// A screen read once on the main thread, for work that runs elsewhere.
class ScreenSnapshot final : public ScreenInfo {
public:
    explicit ScreenSnapshot(std::optional<Size> size) : size_(size) {}
    std::optional<Size> mainScreenSize() const override { return size_; }

private:
    std::optional<Size> size_;
};

Size uprightSize(const platform::VideoTrackTiming& track) {
    // The size after the track's rotation, so a movie filmed sideways is framed as it is seen.
    return {static_cast<double>(track.uprightWidth()), static_cast<double>(track.uprightHeight())};
}

bool usableSize(Size size) {
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 1 && size.height > 1;
}

} // namespace

double framingReferenceWidth(const ScreenInfo& screens) {
    const auto size = screens.mainScreenSize();
    // A width that is missing, zero, negative or not finite falls back to the constant.
    if (!size || !std::isfinite(size->width) || size->width <= 0) return kReferenceWidthWithoutScreen;
    return size->width;
}

std::optional<FramedComposition> makeWebcamFrameComposition(const std::filesystem::path& windowMovie,
                                                            const std::optional<std::filesystem::path>& webcamMovie,
                                                            const RecordingOptions& options, const FrameStyle& style,
                                                            double referenceWidth, std::optional<Size> renderSize,
                                                            const ScreenInfo& screens) {
    const auto window = probePlayableMovie(windowMovie);
    if (!window || window->videoTracks.empty()) return std::nullopt;
    const platform::VideoTrackTiming& windowTrack = window->videoTracks.front();

    const Size content = uprightSize(windowTrack);
    if (!usableSize(content)) return std::nullopt;
    // A given size is taken as it is, without the rounding to even sides that framedCanvasSize
    // does.
    const Size render = renderSize ? *renderSize : FrameStyleRenderer::framedCanvasSize(content, std::nullopt, screens);
    if (!usableSize(render)) return std::nullopt;

    const double duration = window->durationSeconds.value_or(0);
    const auto whole = wholeMovieSegment(windowMovie, *window, duration, kDurationTimescale);
    // An unknown length was read as 0 above and ends here, where the preview in
    // makeFramePreviewComposition would go on with one second. Writing the test as a negated
    // comparison also turns NaN away.
    if (!(duration > 0) || !whole) return std::nullopt;

    FramedComposition result;
    Composition& composition = result.composition;
    result.windowTrackID = composition.addTrack(MediaKind::video);
    if (!composition.insert(result.windowTrackID, *whole)) return std::nullopt;
    composition.setPreferredRotation(result.windowTrackID, windowTrack.rotationDegrees);

    // The sound uses the same segment as the picture, so both start and end together. The result
    // of the insert is not checked: sound that cannot be placed does not stop the framing.
    if (window->audioTrackCount > 0) composition.insert(composition.addTrack(MediaKind::audio), *whole);

    // Composed in 4:2:0 the pictures keep their own matrix, so a camera movie by another one than the
    // window's (which the exported movie declares) is composed through RGB, as a player draws it.
    const bool bt709 = windowTrack.color.bt709Matrix();
    // Stays true without a camera, since there is then one matrix to keep.
    bool sameMatrix = true;
    if (webcamMovie) {
        const auto camera = probePlayableMovie(*webcamMovie);
        if (camera && !camera->videoTracks.empty()) {
            const TrackID cameraTrack = composition.addTrack(MediaKind::video);
            const double cameraDuration = camera->durationSeconds.value_or(0);
            const double requested = options.webcamStartOffset.value_or(0);
            // A missing, negative or NaN offset starts the camera together with the window movie.
            const double offset = requested >= 0 ? requested : 0;  // NaN fails the comparison too
            const auto insertAt = mediaTime(offset);
            // Measured from the stored placement rather than the requested offset, so that any
            // rounding of the start is counted. A 60 second window with the camera placed at 2.5
            // leaves 57.5: a 70 second camera movie is cut to that and ends with the window, a 30
            // second one ends at 32.5.
            const double remaining = insertAt ? duration - insertAt->seconds() : 0;
            auto cameraRange = wholeMovieSegment(*webcamMovie, *camera, std::min(cameraDuration, remaining),
                                                 kDurationTimescale);
            if (insertAt && cameraDuration > 0 && remaining > 0 && cameraRange) {
                // The start must be set before the insert, which takes the segment as it then
                // stands.
                cameraRange->insertTime = *insertAt;
                composition.insert(cameraTrack, *cameraRange);
                result.webcamTrackID = cameraTrack;
                sameMatrix = camera->videoTracks.front().color.bt709Matrix() == bt709;
            } else {
                // The track was added before its timing was known. A camera that starts after the
                // window's end, or has no length, must take it out again, or an empty video track
                // would remain; webcamTrackID then stays invalid.
                composition.removeTrack(cameraTrack);
            }
        }
    }

    VideoComposition& video = result.videoComposition;
    video.renderSize = render;
    // The window track alone sets the pace; the camera's frame rate plays no part.
    video.frameDuration = VideoComposition::frameDurationAt600(recordingFrameDuration(windowTrack));
    video.makeCompositor = [] { return std::make_unique<BrimlarkWebcamCompositor>(); };
    // With differing matrices this factory is left unset, leaving the compositor above. The lambda
    // captures bt709 by value because it outlives this call.
    if (sameMatrix)
        video.makePictureCompositor = [bt709](const VideoComposition& composed) {
            return FramedPictureCompositor::make(bt709 ? platform::ColorMatrix::bt709 : platform::ColorMatrix::bt601,
                                                 composed);
        };
    // The instruction covers the timeline from 0 to the window's full length, also where the
    // camera has not started or has already ended.
    video.instructions.push_back(std::make_shared<BrimlarkWebcamInstruction>(
        MediaTimeRange{0, duration}, result.windowTrackID, result.webcamTrackID, style, options, render, content,
        referenceWidth));
    return result;
}

std::optional<FramedComposition> resolveFramedComposition(const Capture& capture, double referenceWidth,
                                                          std::optional<Size> renderSize, const ScreenInfo& screens) {
    if (!capture.recordingOptions) return std::nullopt;
    const auto& style = capture.recordingOptions->frameStyle;
    if (!style || !style->enabled) return std::nullopt;
    if (capture.path.empty() || !isFile(capture.path)) return std::nullopt;
    std::optional<std::filesystem::path> webcam;
    // A camera path that is empty or leads nowhere is dropped, and the window is framed without a
    // bubble.
    if (capture.webcamVideoPath && !capture.webcamVideoPath->empty() && isFile(*capture.webcamVideoPath))
        webcam = *capture.webcamVideoPath;
    return makeWebcamFrameComposition(capture.path, webcam, *capture.recordingOptions, *style, referenceWidth,
                                      renderSize, screens);
}

void resolveFramedCompositionAsync(const Capture& capture, Guard guard,
                                   std::function<void(std::optional<FramedComposition>)> done,
                                   std::optional<Size> renderSize) {
    const ScreenInfo& screens = systemScreenInfo();
    const double referenceWidth = framingReferenceWidth(screens);
    // The worker outlives this call, so the snapshot is shared into the task and the capture is
    // copied. Both the canvas shape and the reference width then come from the screen as it was at
    // the request.
    auto snapshot = std::make_shared<ScreenSnapshot>(screens.mainScreenSize());
    WorkerPool::shared().runThen(
        std::move(guard),
        [capture, referenceWidth, renderSize, snapshot] {
            return resolveFramedComposition(capture, referenceWidth, renderSize, *snapshot);
        },
        [done = std::move(done)](Outcome<std::optional<FramedComposition>> outcome) {
            // A task that failed reaches the caller as nothing, the same answer as for a capture
            // that cannot be framed.
            done(outcome.succeeded() ? std::move(outcome.get()) : std::nullopt);
        });
}

} // namespace brimlark
