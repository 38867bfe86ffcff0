#include "RecordingFileValidation.h"

#include "platform/foundation/Error.h"

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

namespace brimlark {

namespace RecordingFileValidation {

std::int64_t validateNow(const std::filesystem::path& movie) {
    struct stat attributes {};
    if (::stat(movie.c_str(), &attributes) != 0) throw Error::fromErrno(errno, "Could not read " + movie.string());
    const std::int64_t size = attributes.st_size;
    const platform::MovieFacts facts = platform::probeMovie(movie);
    const bool usable = size >= 1 && facts.playable && facts.durationSeconds && std::isfinite(*facts.durationSeconds) &&
                        *facts.durationSeconds > 0 && !facts.videoTracks.empty();
    if (!usable) throw Error(kRecordingErrorDomain, 1, kRecordingNotPlayableMessage);
    platform::decodeFirstVideoFrame(movie);
    return size;
}

void validate(const std::filesystem::path& movie, Guard guard, std::function<void(Outcome<std::int64_t>)> completion) {
    WorkerPool::shared().runThen(std::move(guard), [movie] { return validateNow(movie); }, std::move(completion));
}

} // namespace RecordingFileValidation

platform::MediaTime recordingFrameDuration(const platform::VideoTrackTiming& track) {
    constexpr std::int32_t kPreferredTimescale = 60000;
    if (track.minFrameDuration && track.minFrameDuration->timescale > 0 && track.minFrameDuration->value > 0)
        return *track.minFrameDuration;
    if (track.nominalFrameRate && std::isfinite(*track.nominalFrameRate) && *track.nominalFrameRate > 0) {
        const double seconds = 1.0 / double(*track.nominalFrameRate);
        return {static_cast<std::int64_t>(std::llround(seconds * kPreferredTimescale)), kPreferredTimescale};
    }
    return {kPreferredTimescale / 30, kPreferredTimescale};
}

} // namespace brimlark
