#pragma once
// What one of FFmpeg's streams says about itself, as the probe reports it; shared
// by the probe and the reader. Not for use outside platform/media.

#include "FFmpeg.h"
#include "MovieProbe.h"

namespace brimlark::platform {

// Timing, natural size, rotation (its display matrix) and duration of a video stream.
VideoTrackTiming videoTrackFacts(const AVStream* stream);
AudioTrackFacts audioTrackFacts(const AVStream* stream);
// A picture track, not a cover image.
bool isVideoTrack(const AVStream* stream);

} // namespace brimlark::platform
