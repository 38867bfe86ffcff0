/*
 * Records one camera into a movie beside a recording, as a chain of blocks on one serial queue.
 * start() settles camera permission and opens the camera, whose frames then go straight to the
 * movie writer without passing through the queue. The session and the writer are set together and
 * given up together, so finding both means a track is being recorded. When the camera or the
 * writer ends the track, it is closed by the same endRecording() that finish() uses, and the
 * result waits in endedEarly_ until finish() collects it.
 */
#include "WebcamTrackRecorder.h"

#include "CameraDevices.h"
#include "WebcamMovieWriter.h"
#include "app/core/DiagnosticLog.h"
#include "app/core/RecordingSideFiles.h"


namespace brimlark {

namespace {

void log(const std::string& line) { logDiagnostic("[webcam-track] " + line); }

} // namespace

std::shared_ptr<WebcamTrackRecorder> WebcamTrackRecorder::create(const std::filesystem::path& recordingURL,
                                                                 std::optional<std::string> deviceID,
                                                                 std::string quality,
                                                                 platform::PermissionProvider& permissions) {
    // std::make_shared cannot reach the private constructor, hence the plain new. The recorder has
    // to live in a shared_ptr, because start() and finish() rely on weak_from_this() and
    // shared_from_this().
    return std::shared_ptr<WebcamTrackRecorder>(
        new WebcamTrackRecorder(recordingURL, std::move(deviceID), std::move(quality), permissions));
}

WebcamTrackRecorder::WebcamTrackRecorder(const std::filesystem::path& recordingURL,
                                         std::optional<std::string> deviceID, std::string quality,
                                         platform::PermissionProvider& permissions)
    : outputURL_(outputURLFor(recordingURL)),
      deviceID_(std::move(deviceID)),
      quality_(std::move(quality)),
      permissions_(permissions),
      captureQueue_(std::make_shared<SerialQueue>("brimlark.webcam-track-recorder")) {}

// Blocks run only while the recorder exists, so when it goes nothing is left
// on the queue that uses it; a session and output still open are closed by
// their own destructors.
WebcamTrackRecorder::~WebcamTrackRecorder() = default;

std::filesystem::path WebcamTrackRecorder::outputURLFor(const std::filesystem::path& recordingURL) {
    return sideFiles::besideRecording(recordingURL, sideFiles::kWebcamTrack);
}

// Steps only downwards from the quality asked for: "1080p" tries 1920x1080, then 1280x720. An
// unknown quality gives an empty list, so configureAndStart() sets no size at all.
std::vector<platform::FrameSize> WebcamTrackRecorder::presetLadder(const std::string& quality) {
    if (quality == "4k" || quality == "highest") return {{3840, 2160}, {1920, 1080}, {1280, 720}};
    if (quality == "1080p") return {{1920, 1080}, {1280, 720}};
    if (quality == "720p") return {{1280, 720}};
    if (quality == "480p") return {{640, 480}};
    return {};
}

void WebcamTrackRecorder::start() {
    // Asking for access may open camera devices: on the queue, not here.
    captureQueue_->async([weak = weak_from_this()] {
        // A recorder dropped before this block's turn never opens the camera; one still there is
        // kept alive by `self` through the blocking calls below.
        const auto self = weak.lock();
        if (!self) return;
        auto state = self->permissions_.status(platform::PermissionKind::camera).state;
        if (state == platform::PermissionState::notDetermined)
            state = self->permissions_.request(platform::PermissionKind::camera).state;
        // Denied or restricted: no track, and nothing to log.
        if (state == platform::PermissionState::granted) self->configureAndStart();
    });
}

// Each early return leaves session_ and movieOutput_ empty, so a later finish() takes its other
// branch and reports an empty result.
void WebcamTrackRecorder::configureAndStart() {
    std::error_code ignored;
    // The writer creates its file only at the first frame, so a file left here from before would
    // be measured by endRecording() and reported as this track.
    std::filesystem::remove(outputURL_, ignored);

    const auto device = CameraDevices::resolve(deviceID_);
    if (!device) {
        log("device resolution failed (selectedID=" + deviceID_.value_or("default") + "); no webcam track");
        return;
    }
    std::shared_ptr<platform::CameraSession> session;
    try {
        session = platform::openCamera(*device);
    } catch (const std::exception&) {
        log("could not open input for device " + device->localizedName + "; no webcam track");
        return;
    }
    // The first size of the ladder the camera offers; with none, the camera's
    // best, which a new session already has.
    for (const auto size : presetLadder(quality_))
        if (session->setSize(size)) break;

    std::weak_ptr<WebcamTrackRecorder> weak = weak_from_this();
    // Called on the camera's thread, so it only queues the work: ending the track blocks and
    // touches state that belongs to the queue. The recorder is held weakly because it owns the
    // writer that holds this callback, and a strong reference would be a cycle.
    auto output = std::make_shared<WebcamMovieWriter>(outputURL_.string(), [weak, queue = std::weak_ptr(captureQueue_)] {
        if (const auto q = queue.lock()) q->async([weak] {
            if (const auto self = weak.lock()) self->outputStoppedByItself();
        });
    });
    session->setFrameHandler([output](const platform::CameraFrame& frame) { output->append(frame); });
    session->setEndHandler([weak, queue = std::weak_ptr(captureQueue_)] {
        if (const auto q = queue.lock()) q->async([weak] {
            if (const auto self = weak.lock()) self->outputStoppedByItself();
        });
    });
    // An end reported while startRunning() is still at work waits on the queue behind this block.
    // By its turn both fields are either set for a running session or cleared by the failure
    // branch.
    session_ = session;
    movieOutput_ = output;
    if (!session->startRunning()) {
        session_.reset();
        movieOutput_.reset();
        log("session failed to start running; no webcam track");
        return;
    }
    log("recording started to " + outputURL_.filename().string() + " (device=" + device->localizedName + ")");
}

// The camera went away or the file could not be written: the track ends now,
// and finish() reports what it holds.
void WebcamTrackRecorder::outputStoppedByItself() {
    // The writer and the camera can both report an end, and either report may still be queued when
    // finish() has run. The first to get here takes the fields; later ones must stop, as
    // endRecording() dereferences both.
    if (!movieOutput_) return;
    endedEarly_ = endRecording();
}

// Needs both fields set. Moving them out leaves them null, which is what keeps a track from being
// ended twice.
WebcamTrackResult WebcamTrackRecorder::endRecording() {
    const auto session = std::move(session_);
    const auto output = std::move(movieOutput_);
    // The camera stops before the writer closes, so frames no longer arrive for a movie being
    // finished. finish() blocks until the file is closed, which makes the size read below final.
    session->stopRunning();
    const auto error = output->finish();
    if (const auto dropped = output->framesDropped(); dropped > 0)
        log(std::to_string(dropped) + " camera frames dropped while the encoder was busy");

    std::error_code sizeError;
    const auto size = std::filesystem::file_size(outputURL_, sizeError);
    // On failure, as when no frame ever created the file, file_size() returns the largest
    // uintmax_t, which would pass the check below as a huge movie.
    const std::uintmax_t bytes = sizeError ? 0 : size;
    if (bytes >= 1) {
        // An error does not matter when the file has bytes: they play up to where it stopped.
        log("finished: " + outputURL_.filename().string() + " (" + std::to_string(bytes) + " bytes)");
        return {outputURL_.string(), output->startWallClock()};
    }
    log("empty/zero-byte output (" + std::to_string(bytes) + " bytes); dropping webcam track. error=" +
        error.value_or("none"));
    std::error_code ignored;
    std::filesystem::remove(outputURL_, ignored);
    return {};
}

// Both fields may already be null here: access was denied, the start failed, the track ended
// early, or an earlier finish() took them.
WebcamTrackResult WebcamTrackRecorder::stopSessionOnly() {
    if (const auto session = std::move(session_)) session->stopRunning();
    movieOutput_.reset();
    return {};
}

void WebcamTrackRecorder::finish(Guard guard, std::function<void(WebcamTrackResult)> done) {
    // The strong reference keeps the recorder alive until the track is closed, even if the caller
    // lets go at once. The serial queue also puts this block behind the one start() queued, so a
    // quick finish() waits for the camera to open first.
    captureQueue_->async([self = shared_from_this(), guard = std::move(guard), done = std::move(done)]() mutable {
        WebcamTrackResult result;
        if (self->movieOutput_ && self->session_) {
            result = self->endRecording();
        } else {
            self->stopSessionOnly();
            // The exchange empties the field, so the early result is handed out once and a second
            // finish() gets an empty one.
            if (self->endedEarly_) result = *std::exchange(self->endedEarly_, std::nullopt);
        }
        postToMain(std::move(guard), [done = std::move(done), result = std::move(result)] { done(result); });
    });
}

} // namespace brimlark
