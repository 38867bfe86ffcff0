#include "MediaError.h"

#include "FFmpeg.h"

namespace brimlark::platform {

Error mediaError(MediaErrorCode code, std::string message) { return Error(kMediaErrorDomain, code, std::move(message)); }

Error mediaError(MediaErrorCode code, std::string message, const Error& underlying) {
    return Error(kMediaErrorDomain, code, std::move(message), underlying);
}

Error mediaError(MediaErrorCode code, std::string message, int ffmpegResult) {
    return mediaError(code, std::move(message), Error(kFFmpegErrorDomain, ffmpegResult, ffmpeg::errorText(ffmpegResult)));
}

} // namespace brimlark::platform
