#pragma once
// Whether the movie a recording left behind is usable. Writes nothing.

#include "app/core/RecordingFrameDuration.h"
#include "app/core/WorkerPool.h"
#include "app/recorder-client/RecorderProcessChannel.h"
#include "platform/media/MovieProbe.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace brimlark {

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

} // namespace RecordingFileValidation

} // namespace brimlark
