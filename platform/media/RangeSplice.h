#pragma once
// Re-encoding the pictures a range copy cannot take as they are: from a cut
// that falls between key frames up to the next key frame. The re-encoded
// pictures sit between copied ones in one H.264 track, so they are encoded as
// the recorder encodes (x264 "veryfast") at the source's size, profile, level,
// colours and frame rate. When their parameter sets come out byte for byte the
// source's, the track's configuration stays as it was; otherwise they take a
// parameter-set id of their own and join the source's in the track's
// configuration, so every picture names the sets it was coded with. Not for use
// outside platform/media.

#include "FFmpeg.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimlark::platform {

// Whether an H.264 sample in the movie's layout (each NAL unit behind a big-endian length of
// `lengthSize` bytes, 1, 2 or 4) holds an IDR picture, the only one a decoder can start from with
// nothing before it. A sync sample need not: an intra-refresh stream marks where each refresh starts,
// and its pictures are whole only once the refresh has swept the frame.
bool holdsIdrPicture(const std::uint8_t* sample, int size, int lengthSize);

// Whether decoding `video` can start at `packet`: it is marked key and, for H.264, holds an IDR picture.
bool isKeyPicture(const AVStream* video, const AVPacket* packet);

// Why pictures cannot be re-encoded to sit between `video`'s own; none when they can.
std::optional<std::string> whyNotSpliceable(const AVStream* video);

class SpliceEncoder;

// How the stretches of a splice of `video` are encoded and what the track then declares.
struct SplicePlan {
    int parameterSetId = 0;
    // The track's decoder configuration (avcC): the source's, with the stretches' parameter sets
    // added when they differ.
    std::vector<std::uint8_t> configuration;
    // The encoder opened to see, for the first stretch (opening one costs a tenth of a second at 1080p).
    std::shared_ptr<SpliceEncoder> opened;
};
// Opens an encoder or two to see. Throws brimlark::Error (kCopyNotExactCode) with the reason when
// the stretches cannot be made to fit.
SplicePlan planSplice(const AVStream* video);

// One stretch of re-encoded pictures: decoded frames in, packets out in the source's
// layout (its NAL length size, its time stamps and durations, no parameter sets).
class SpliceEncoder {
public:
    using Sink = std::function<void(AVPacket* packet)>;  // stamps in the source stream's time base

    // Throws brimlark::Error when the encoder cannot be opened.
    SpliceEncoder(const AVStream* video, int parameterSetId);
    // The parameter sets the encoder writes (SPS, PPS), NAL units without start codes.
    std::vector<std::string> parameterSets() const;

    // `frame` shown at `sourcePts` for `duration` (the source stream's time base).
    void encode(AVFrame* frame, std::int64_t sourcePts, std::int64_t duration, const Sink& sink);
    void flush(const Sink& sink);
    int framesEncoded() const { return static_cast<int>(stamps_.size()); }

private:
    void drain(const Sink& sink);

    ffmpeg::CodecPtr codec_;
    int lengthSize_ = 4;
    std::vector<std::pair<std::int64_t, std::int64_t>> stamps_;  // source pts and duration, by encoder pts
};

} // namespace brimlark::platform
