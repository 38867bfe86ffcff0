#pragma once
// How long one frame of a recorded video track lasts: what compositions built
// from recordings take as their frame duration.

#include "platform/media/MovieProbe.h"

namespace brimlark {

// One frame of the track: its shortest frame duration when the file tells one
// above zero, else 1 / its nominal rate, else 1/30 s (the latter two at timescale 60000).
platform::MediaTime recordingFrameDuration(const platform::VideoTrackTiming& track);

// The frames an export of the track as it is lays its pictures on: one frame of the track,
// but never longer than kLongestExportFrameSeconds. An export is laid out in whole frames:
// on the frames of a movie of one picture a minute, a cut of two seconds would be a single
// picture, whose length no later picture tells.
inline constexpr double kLongestExportFrameSeconds = 0.1;
platform::MediaTime exportFrameDuration(const platform::VideoTrackTiming& track);

} // namespace brimlark
