#include "AudioMixdown.h"

#include "ExportProgress.h"
#include "RecordingCore/RecorderError.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/media/AudioMixdown.h"

#include <atomic>
#include <cerrno>
#include <sys/stat.h>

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

    // The mixed movie keeps the recording's permissions.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw Error::fromErrno(errno, "Could not read " + path);
    FileReplacement mixed(path, {.tag = "mixed", .mode = info.st_mode & 07777});

    std::atomic<float> share{0.0f};
    RecorderExportProgress progress([&share] { return share.load(); }, events, heartbeatInterval);
    try {
        platform::mixDownAudioTracks(path, mixed.temporaryPath(),
                                     [&share](double done) { share.store(static_cast<float>(done)); });
        mixed.commit();
    } catch (const Error& error) {
        progress.stop();
        throw mixdownError(error);
    }
    progress.stop();
}

} // namespace brimlark::recorder
