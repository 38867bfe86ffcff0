#include "MediaError.h"

#include "FFmpeg.h"

namespace brimlark::platform {

Error mediaError(MediaErrorCode code, std::string message) { return Error(kMediaErrorDomain, code, std::move(message)); }

Error mediaError(MediaErrorCode code, std::string message, const Error& underlying) {
    return Error(kMediaErrorDomain, code, std::move(message), underlying);
}

Error mediaError(MediaErrorCode code, std::string context, int ffmpegResult) {
    if (!context.empty() && context.back() == '.') context.pop_back();
    return mediaError(code, context + ": " + ffmpeg::errorText(ffmpegResult) + ".");
}

} // namespace brimlark::platform
