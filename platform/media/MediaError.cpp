/*
 * Builds errors in the media domain, with FFmpeg's own words appended when a result code is given,
 * and judges whether a movie's pictures stop too soon.
 */
#include "MediaError.h"

#include "FFmpeg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brimlark::platform {

Error mediaError(MediaErrorCode code, std::string message) { return Error(kMediaErrorDomain, code, std::move(message)); }

Error mediaError(MediaErrorCode code, std::string message, const Error& underlying) {
    return Error(kMediaErrorDomain, code, std::move(message), underlying);
}

Error mediaError(MediaErrorCode code, std::string context, int ffmpegResult) {
    // A colon follows the context, so "Failed." loses its full stop first.
    if (!context.empty() && context.back() == '.') context.pop_back();
    return mediaError(code, context + ": " + ffmpeg::errorText(ffmpegResult) + ".");
}

std::optional<Error> picturesEndEarly(double picturesEndSeconds, double expectedSeconds, double frameSeconds) {
    if (!std::isfinite(expectedSeconds) || !std::isfinite(picturesEndSeconds)) return std::nullopt;
    // At 0.04 s a frame the slack is 0.08 s: with 10 s expected, pictures ending at 9.93 s pass
    // and 9.90 s do not.
    const double slack = std::max(2 * (std::isfinite(frameSeconds) ? frameSeconds : 0), 0.05);
    if (picturesEndSeconds >= expectedSeconds - slack) return std::nullopt;
    char text[160];
    std::snprintf(text, sizeof text, "The movie ends early: its pictures stop at %.2f s, before the %.2f s it gives.",
                  std::max(picturesEndSeconds, 0.0), expectedSeconds);
    return mediaError(mediaEndsEarly, text);
}

} // namespace brimlark::platform
