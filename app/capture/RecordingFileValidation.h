#pragma once
// Whether the movie a recording left behind is usable. Writes nothing.

#include "app/core/RecordingFrameDuration.h"
#include "app/core/WorkerPool.h"
#include "app/recorder-client/RecorderProcessChannel.h"
#include "platform/media/MovieProbe.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace brimlark {

// The sound tracks of a recording its helper did not finish could not be mixed into one; why follows.
inline constexpr const char* kSoundNotRecoveredWarning =
    "The microphone and the system sound could not be mixed into one track, so they stay separate tracks "
    "of the movie: ";

inline constexpr const char* kRecordingNotPlayableMessage =
    "The recording could not be finalized as playable video. The original files have been kept in your recordings "
    "folder.";

namespace RecordingFileValidation {

// The file's size in bytes when it is a usable movie: at least one byte, readable
// by our engine, a finite duration above zero, a video track, a first picture that
// decodes. Throws the file system's error for a file it cannot look at, the media
// engine's for one it cannot read or decode, and Error(kRecordingErrorDomain, 1,
// kRecordingNotPlayableMessage) for anything else. Blocks: run it on a worker.
std::int64_t validateNow(const std::filesystem::path& movie);

// validateNow on the worker pool; the outcome arrives on the main thread while `guard` lives.
void validate(const std::filesystem::path& movie, Guard guard, std::function<void(Outcome<std::int64_t>)> completion);

// A recording its helper did not finish (killed, or stopped by a full disk) holds, with both
// sources on, the system sound, the microphone and their live mix as three sound tracks, the mix
// cut short. Made here what a finished recording is: the picture and one mix of both sources
// (platform::mixDownAudioTracksInPlace: atomically, in place). None when that was done or there
// was nothing to mix; otherwise the warning to show, and the movie is as it was. Blocks.
std::optional<std::string> recoverSoundNow(const std::filesystem::path& movie);

struct ValidRecording {
    std::int64_t size = 0;
    std::optional<std::string> warning;  // recoverSoundNow's
};
// recoverSoundNow when `unfinished`, then validateNow, on the worker pool; the outcome arrives on
// the main thread while `guard` lives.
void recoverAndValidate(const std::filesystem::path& movie, bool unfinished, Guard guard,
                        std::function<void(Outcome<ValidRecording>)> completion);

} // namespace RecordingFileValidation

} // namespace brimlark
