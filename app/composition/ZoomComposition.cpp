/*
 * Builds a copy of a recording that zooms in as its click timeline says, and exports it.
 * ZoomComposition::make reads the clicks from the cursor sidecar, lays the whole movie on a
 * composition and installs a picture filter. For each frame the filter asks the timeline for the
 * zoom at that time, zoomWindow turns it into a crop rectangle and zoomPicture scales that crop
 * back to full size. The timeline and the picture pool are owned by the filter, so they outlive
 * make. exportMovie runs make first and writes no movie when it gives nothing.
 */
#include "ZoomComposition.h"

#include "Exporter.h"
#include "ProgressThrottle.h"
#include "app/core/RecordingFrameDuration.h"
#include "platform/media/CropScale.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace brimlark {

namespace {

// Durations keep the source's precision; placements are at the composition's 600.
constexpr std::int32_t kDurationTimescale = 90000;
// Near-lossless: the zoomed copy is an intermediate every destination encodes again.
constexpr int kIntermediateQuality = 15;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// The copy's container follows the recording, not the destination path. Case is ignored, so ".MOV"
// gives quickTime; every other extension, or none, gives mp4.
platform::MovieContainer containerFor(const std::string& recordingPath) {
    const QString extension = QString::fromStdString(std::filesystem::path(recordingPath).extension().string());
    return extension.toLower() == QStringLiteral(".mov") ? platform::MovieContainer::quickTime
                                                          : platform::MovieContainer::mp4;
}

} // namespace

// The part of the frame to show, with the centre given as fractions of the frame. For 1920x1080 at
// scale 2 and centre (0.9, 0.5) the window is 960x540; its left would be 1728 - 480 = 1248 and is
// held at 960, its top is 270.
std::optional<ZoomWindow> zoomWindow(Size frame, const AutoZoomState& state) {
    // Written as a negation so that a NaN scale also counts as no zoom.
    if (!(state.scale > kZoomRestScale)) return std::nullopt;
    const double W = frame.width, H = frame.height;
    ZoomWindow window;
    window.scale = std::max(state.scale, 1.0);
    window.width = W / window.scale;
    window.height = H / window.scale;
    // Kept wholly inside the frame; max before min so a window never starts left of 0.
    window.left = std::max(0.0, std::min(W * state.centerX - window.width / 2, W - window.width));
    window.top = std::max(0.0, std::min(H * state.centerY - window.height / 2, H - window.height));
    // left and top count from the top-left corner; bottom and the translations serve a y-up
    // origin. In the example above bottom is 270 and k is 2, so the shift is (-1920, -540).
    window.bottom = H - (window.top + window.height);
    const double k = W / window.width;
    window.translateX = -window.left * k;
    window.translateY = -window.bottom * k;
    return window;
}

// Keeps the picture's dimensions whatever the zoom. A picture in another format than i420, or one
// at rest, comes back as it is.
platform::VideoFrame zoomPicture(const platform::VideoFrame& picture, const AutoZoomState& state,
                                 platform::I420PicturePool* pool) {
    if (picture.format != platform::PixelFormat::i420) return picture;
    const auto window = zoomWindow({double(picture.width), double(picture.height)}, state);
    if (!window) return picture;
    return platform::cropScaleI420(picture, {window->left, window->top, window->width, window->height}, picture.width,
                                   picture.height, pool);
}

// Gives nothing when there are no zoom segments, or no video of usable size and length. The
// timeline is checked first, so a recording without any is never probed.
std::optional<ZoomComposition> ZoomComposition::make(const std::filesystem::path& movie,
                                                     const std::filesystem::path& cursorSidecar) {
    auto timeline = std::make_shared<const AutoZoomTimeline>(AutoZoomTimeline::clicksFromCursorSidecar(cursorSidecar));
    if (timeline->segments().empty()) return std::nullopt;
    const auto facts = probePlayableMovie(movie);
    if (!facts || facts->videoTracks.empty()) return std::nullopt;
    const platform::VideoTrackTiming& track = facts->videoTracks.front();
    // Upright: a rotated movie is zoomed as it is shown.
    const Size size{double(track.uprightWidth()), double(track.uprightHeight())};
    if (!(size.width > 1) || !(size.height > 1)) return std::nullopt;
    const double duration = facts->durationSeconds.value_or(0);
    const auto whole = wholeMovieSegment(movie, *facts, duration, kDurationTimescale);
    if (!(duration > 0) || !whole) return std::nullopt;

    ZoomComposition result;
    Composition& composition = result.composition;
    const TrackID picture = composition.addTrack(MediaKind::video);
    if (!composition.insert(picture, *whole)) return std::nullopt;
    // renderSize is the upright size, so the track has to carry its rotation to match it.
    composition.setPreferredRotation(picture, track.rotationDegrees);
    if (facts->audioTrackCount > 0) composition.insert(composition.addTrack(MediaKind::audio), *whole);

    VideoComposition& video = result.videoComposition;
    video.renderSize = size;
    video.frameDuration = VideoComposition::frameDurationAt600(recordingFrameDuration(track));
    // What a consumer that draws layers shows: the movie as it is.
    video.instructions.push_back(std::make_shared<LayerCompositionInstruction>(
        MediaTimeRange{0, duration}, std::vector<LayerInstruction>{{picture, QTransform()}}));
    auto pool = std::make_shared<platform::I420PicturePool>();
    // Captures both shared pointers by value: copies of the filter use one timeline and one pool,
    // and keep them alive.
    video.pictureFilter = [timeline, pool](const platform::VideoFrame& frame, double seconds) {
        return zoomPicture(frame, timeline->state(seconds), pool.get());
    };
    return result;
}

// False means there was nothing to zoom and no export was started; a missing preset throws
// instead.
bool ZoomComposition::exportMovie(const std::string& recordingPath, const std::optional<std::string>& cursorDataPath,
                                  const std::filesystem::path& destination,
                                  const platform::ExportProgress& onProgress, std::stop_token stop) {
    std::error_code error;
    // The error_code overload makes a failed file lookup count as a missing sidecar rather than
    // throw.
    if (!cursorDataPath || cursorDataPath->empty() || !std::filesystem::exists(*cursorDataPath, error)) return false;
    auto zoomed = make(recordingPath, *cursorDataPath);
    if (!zoomed) return false;
    const Size size = zoomed->videoComposition.renderSize;
    if (!Exporter::isPresetCompatible(ExportPreset::highestQuality, size))
        throw Error(kErrorDomain, noCompatiblePreset, "No compatible export preset for zoom.");
    Exporter::exportComposition({.composition = std::move(zoomed->composition),
                                 .videoComposition = std::move(zoomed->videoComposition),
                                 .preset = ExportPreset::highestQuality,
                                 .target = destination,
                                 .container = containerFor(recordingPath),
                                 .onProgress = throttledProgress(onProgress, kProgressInterval),
                                 .stop = stop,
                                 .constantQuality = kIntermediateQuality,
                                 .copyAudioPackets = true});
    // Reported directly, past the throttle, so the caller gets the final 1.0 however recent the
    // last report was.
    if (onProgress) onProgress(1.0);
    return true;
}

} // namespace brimlark
