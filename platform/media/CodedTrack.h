#pragma once
// What a copied track carries from the reader to the writer: the codec's
// parameters and the time base its packets' stamps count in. Not for use
// outside platform/media.

#include "FFmpeg.h"
#include "MovieWriter.h"

namespace brimlark::platform {

struct CodedTrackFormat {
    ffmpeg::ParametersPtr parameters;
    AVRational timeBase{1, 1};
};

// A copy of `stream`'s parameters and time base. Throws brimlark::Error (mediaOutOfMemory).
std::shared_ptr<const CodedTrackFormat> codedTrackFormatOf(const AVStream* stream);

} // namespace brimlark::platform
