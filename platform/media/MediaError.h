#pragma once
// The media engine's errors: one domain and one table of codes for the writer,
// the fast-start remux and the mix-down. Callers decide on our codes; what
// FFmpeg itself said ("No space left on device") ends the message, because
// that is what the person reading it can act on.

#include "platform/foundation/Error.h"

#include <optional>
#include <string>

namespace brimlark::platform {

inline constexpr const char* kMediaErrorDomain = "Brimlark.Media";

enum MediaErrorCode : long {
    mediaEncoderUnavailable = 1,    // this FFmpeg build lacks an encoder we need, or refuses its settings
    mediaContainerUnavailable = 2,  // this FFmpeg build cannot write MPEG-4
    mediaInvalidSettings = 3,       // sizes, rates or paths no movie can be written with
    mediaUnreadable = 4,            // a movie that cannot be opened or read
    mediaWriteFailed = 5,           // the movie could not be written (full disk, folder gone)
    mediaEncodingFailed = 6,        // an encoder failed on the way
    mediaDecodingFailed = 7,        // a decoder failed on the way
    mediaOutOfMemory = 8,
    mediaEndsEarly = 9,             // a movie whose pictures stop before the end its index gives
    mediaFormatRefused = 10,        // a file in a container Brimlark does not read (a playlist, a script)
};

Error mediaError(MediaErrorCode code, std::string message);
Error mediaError(MediaErrorCode code, std::string message, const Error& underlying);
// `ffmpegResult` is the negative AVERROR code FFmpeg returned: "<context>: <FFmpeg's words>."
Error mediaError(MediaErrorCode code, std::string context, int ffmpegResult);

// Pictures read up to `picturesEndSeconds` that should have lasted to `expectedSeconds`: none
// when they fall short by no more than two frames of `frameSeconds` (or 50 ms; the last
// picture's own length may be a guess), else mediaEndsEarly saying where the movie stops.
std::optional<Error> picturesEndEarly(double picturesEndSeconds, double expectedSeconds, double frameSeconds);

} // namespace brimlark::platform
