#include "AudioMixdown.h"

#include "ExportProgress.h"
#include "RecordingCore/RecorderError.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Uuid.h"
#include "platform/media/AudioMixdown.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace brimlark::recorder {

namespace fs = std::filesystem;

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

// Creates the temporary file exclusively (after clearing a stale one of the same
// name), with the recording's permissions, so the replacement keeps them.
void createTemporaryFile(const std::string& path, mode_t mode) {
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw Error::fromErrno(errno, "Could not create " + path);
    ::fchmod(fd, mode & 07777);
    ::close(fd);
}

// The mixed movie must be on disk before it replaces the only copy of the recording.
void syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error::fromErrno(errno, "Could not open " + path);
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (result != 0) throw Error::fromErrno(error, "Could not write " + path);
}

void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the rename has happened; durability of the entry is best effort
    ::fsync(fd);
    ::close(fd);
}

struct RemoveOnExit {
    std::string path;
    ~RemoveOnExit() { ::unlink(path.c_str()); }
};

} // namespace

std::string temporaryMixdownPath(const std::string& recordingPath) {
    const fs::path recording(recordingPath);
    return (recording.parent_path() / ("." + recording.stem().string() + "-mixed-" + makeUUIDString() + ".mp4"))
        .string();
}

void mixDownRecordingAudioTracksIfNeeded(const std::string& path, RecorderEvents& events,
                                         std::chrono::milliseconds heartbeatInterval) {
    if (platform::probeMovieTracks(path).audio < 2) return;

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw Error::fromErrno(errno, "Could not read " + path);
    const RemoveOnExit temporary{temporaryMixdownPath(path)};
    createTemporaryFile(temporary.path, info.st_mode);

    std::atomic<float> share{0.0f};
    RecorderExportProgress progress([&share] { return share.load(); }, events, heartbeatInterval);
    try {
        platform::mixDownAudioTracks(path, temporary.path,
                                     [&share](double done) { share.store(static_cast<float>(done)); });
        syncFile(temporary.path);
        if (::rename(temporary.path.c_str(), path.c_str()) != 0)
            throw Error::fromErrno(errno, "Could not replace " + path + " with its mixed movie");
    } catch (const Error& error) {
        progress.stop();
        throw mixdownError(error);
    }
    progress.stop();
    syncFolder(fs::path(path).parent_path());
}

} // namespace brimlark::recorder
