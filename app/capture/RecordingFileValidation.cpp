/*
 * Judges whether a movie file is usable and, for an unfinished recording, first tries to mix its
 * sound tracks. The blocking functions do the work, and validate and recoverAndValidate run them
 * as worker pool jobs. A failed mix becomes a warning beside the result, while a failed check
 * throws out of the job.
 */
#include "RecordingFileValidation.h"

#include "platform/foundation/Error.h"
#include "platform/media/AudioMixdown.h"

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
    // The duration is tested for presence before it is read, and isfinite keeps out infinity,
    // which would pass the test for above zero.
    const bool usable = size >= 1 && facts.playable && facts.durationSeconds && std::isfinite(*facts.durationSeconds) &&
                        *facts.durationSeconds > 0 && !facts.videoTracks.empty();
    if (!usable) throw Error(kRecordingErrorDomain, 1, kRecordingNotPlayableMessage);
    // Called for its exception alone: the facts above can look right while the first picture does
    // not decode.
    platform::decodeFirstVideoFrame(movie);
    return size;
}

void validate(const std::filesystem::path& movie, Guard guard, std::function<void(Outcome<std::int64_t>)> completion) {
    WorkerPool::shared().runThen(std::move(guard), [movie] { return validateNow(movie); }, std::move(completion));
}

std::optional<std::string> recoverSoundNow(const std::filesystem::path& movie) {
    try {
        platform::mixDownAudioTracksInPlace(movie);
    } catch (const Error& error) {
        return kSoundNotRecoveredWarning + error.message();
    }
    return std::nullopt;
}

void recoverAndValidate(const std::filesystem::path& movie, bool unfinished, Guard guard,
                        std::function<void(Outcome<ValidRecording>)> completion) {
    WorkerPool::shared().runThen(
        std::move(guard),
        [movie, unfinished] {
            ValidRecording valid;
            // The mix changes the movie in place, so it comes before the check; the size returned
            // is then that of the final file.
            if (unfinished) valid.warning = recoverSoundNow(movie);
            valid.size = validateNow(movie);
            return valid;
        },
        std::move(completion));
}

} // namespace RecordingFileValidation

} // namespace brimlark
