/*
 * Probes a movie and, when it has several audio tracks, runs the platform mixdown while a progress
 * object reports on it. The mixdown's callback stores the finished share in an atomic that the
 * progress object reads back, and media errors are reworded before they leave.
 */
#include "AudioMixdown.h"

#include "ExportProgress.h"
#include "RecordingCore/RecorderError.h"
#include "platform/foundation/Error.h"
#include "platform/media/AudioMixdown.h"

#include <atomic>

namespace brimlark::recorder {

namespace {

// The export's own failures, in the words the application shows.
Error mixdownError(const Error& error) {
    if (error.domain() == platform::kMediaErrorDomain) {
        if (error.code() == platform::mediaEncoderUnavailable)
            return RecorderError::unavailable("Could not prepare the recording audio for preview.");
        if (error.code() == platform::mediaContainerUnavailable)
            return RecorderError::unavailable("Could not export the recording audio as MP4.");
    }
    return error;
}

} // namespace

void mixDownRecordingAudioTracksIfNeeded(const std::string& path, RecorderEvents& events,
                                         std::chrono::milliseconds heartbeatInterval) {
    if (platform::probeMovieTracks(path).audio < 2) return;
    // Declared before `progress`, whose lambda refers to it: locals are destroyed in reverse
    // order, so the reader is gone before the value it reads.
    std::atomic<float> share{0.0f};
    RecorderExportProgress progress([&share] { return share.load(); }, events, heartbeatInterval);
    try {
        platform::mixDownAudioTracksInPlace(path, [&share](double done) { share.store(static_cast<float>(done)); });
    } catch (const Error& error) {
        progress.stop();
        throw mixdownError(error);
    }
    progress.stop();
}

} // namespace brimlark::recorder
