/*
 * Picks a track's frame duration from the best timing the file gives, as a value over a timescale,
 * and caps it for exports.
 */
#include "RecordingFrameDuration.h"

#include <cmath>

namespace brimlark {

platform::MediaTime recordingFrameDuration(const platform::VideoTrackTiming& track) {
    constexpr std::int32_t kPreferredTimescale = 60000;
    if (track.minFrameDuration && track.minFrameDuration->timescale > 0 && track.minFrameDuration->value > 0)
        return *track.minFrameDuration;
    if (track.nominalFrameRate && std::isfinite(*track.nominalFrameRate) && *track.nominalFrameRate > 0) {
        const double seconds = 1.0 / double(*track.nominalFrameRate);
        // The value is rounded to whole units: a rate of 29.97 gives 2002/60000, and 24 gives
        // exactly 2500/60000.
        return {static_cast<std::int64_t>(std::llround(seconds * kPreferredTimescale)), kPreferredTimescale};
    }
    return {kPreferredTimescale / 30, kPreferredTimescale};
}

platform::MediaTime exportFrameDuration(const platform::VideoTrackTiming& track) {
    const platform::MediaTime frame = recordingFrameDuration(track);
    // A frame of exactly 0.1 s passes unchanged, in its own timescale; one of 0.2 s becomes
    // 6000/60000.
    if (frame.seconds() <= kLongestExportFrameSeconds) return frame;
    constexpr std::int32_t kTimescale = 60000;
    return {static_cast<std::int64_t>(std::llround(kLongestExportFrameSeconds * kTimescale)), kTimescale};
}

} // namespace brimlark
