#pragma once
// How long one frame of a recorded video track lasts: what compositions built
// from recordings take as their frame duration.

#include "platform/media/MovieProbe.h"

namespace brimlark {

// One frame of the track: its shortest frame duration when the file tells one
// above zero, else 1 / its nominal rate, else 1/30 s (the latter two at timescale 60000).
platform::MediaTime recordingFrameDuration(const platform::VideoTrackTiming& track);

} // namespace brimlark
