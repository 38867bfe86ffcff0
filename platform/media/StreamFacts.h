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
// The live mix of a recording's sound tracks (AudioMixEncoder), known by its track's
// handler name, which a stream copy keeps.
bool isLiveMixTrack(const AVStream* stream);
void markLiveMixTrack(AVStream* stream);
// The sound track a reader takes of a movie: its live mix where it holds one (the sum of the
// tracks beside it, which a recorder killed before its finish leaves with them), else its first
// sound track; -1 when it has none. Every reader and copier of a movie's sound asks this.
int soundTrackOf(const AVFormatContext* input);
// Where the stream ends by its index, seconds of the movie; none when it does not say.
std::optional<double> streamEndSeconds(const AVStream* stream);
// One frame of the stream by its average rate; 0 when it does not say.
double averageFrameSeconds(const AVStream* stream);

} // namespace brimlark::platform
