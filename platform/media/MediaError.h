#pragma once
// The media engine's errors: one domain and one table of codes for the writer,
// the fast-start remux and the mix-down. What FFmpeg itself reported travels
// as the underlying error (domain "FFmpeg", its AVERROR code), so callers
// decide on our codes and logs still show FFmpeg's words.

#include "platform/foundation/Error.h"

#include <string>

namespace brimlark::platform {

inline constexpr const char* kMediaErrorDomain = "Brimlark.Media";
inline constexpr const char* kFFmpegErrorDomain = "FFmpeg";

enum MediaErrorCode : long {
    mediaEncoderUnavailable = 1,    // this FFmpeg build lacks an encoder we need, or refuses its settings
    mediaContainerUnavailable = 2,  // this FFmpeg build cannot write MPEG-4
    mediaInvalidSettings = 3,       // sizes, rates or paths no movie can be written with
    mediaUnreadable = 4,            // a movie that cannot be opened or read
    mediaWriteFailed = 5,           // the movie could not be written (full disk, folder gone)
    mediaEncodingFailed = 6,        // an encoder failed on the way
    mediaDecodingFailed = 7,        // a decoder failed on the way
    mediaOutOfMemory = 8,
};

Error mediaError(MediaErrorCode code, std::string message);
Error mediaError(MediaErrorCode code, std::string message, const Error& underlying);
// `ffmpegResult` is the negative AVERROR code FFmpeg returned; it becomes the underlying error.
Error mediaError(MediaErrorCode code, std::string message, int ffmpegResult);

} // namespace brimlark::platform
