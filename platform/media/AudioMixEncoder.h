#pragma once
// The live mix: the sum of a recording's encoded audio tracks (system audio and
// microphone), encoded as one more AAC track while they are, so a finished
// recording's sound needs no decoding, mixing and encoding again afterwards. Its
// samples are the very samples the tracks encode, at their places on the movie's
// timeline, each at full level, the sum clipped to full scale: what the mix-down of
// the finished tracks (AudioMixdown.h) would make, one lossy generation sooner. Its
// track is marked (isLiveMixTrack) so the finish and the mix-down can tell it from
// the tracks it sums. Not for use outside platform/media.

#include "EncoderStages.h"

#include <mutex>
#include <vector>

namespace brimlark::platform {

class AudioMixEncoder {
public:
    // Adds the marked track to `output`; `sources` tracks of `format`, whose timelines
    // start where this one's does (an AudioEncoder of the same format, without a lead-in).
    AudioMixEncoder(AVFormatContext* output, const AudioTrackFormat& format, int sources);

    // A source track's samples as it encodes them (AudioEncoder::tap), in order; what
    // every source has reached is mixed and encoded, its packets going to `sink`. Any
    // thread. Throws brimlark::Error.
    void add(int source, std::int64_t position, const float* const* planes, int count, const PacketSink& sink);
    // The source has no more samples (silence from there on). Once every source has
    // ended the rest is mixed and the encoder drained. Any thread. Throws brimlark::Error.
    void end(int source, const PacketSink& sink);
    // A source that stands still (its device gone) while another goes on would have the
    // mix hold the other's samples without end: past kMaxLeadSeconds the mix gives up,
    // frees them and takes nothing more; its track, cut short, must not stand for the
    // sum, which is then mixed after the finish as before. Any thread.
    bool abandoned() const;
    static constexpr int kMaxLeadSeconds = 30;

private:
    // Mixes and encodes what every source still going has reached (every source ended:
    // all that is left).
    void mixReady(const PacketSink& sink);

    struct Source {
        std::vector<float> planes[AudioEncoder::kMaxChannels];  // from mixed_ on
        bool ended = false;
        std::int64_t reached(std::int64_t from) const { return from + static_cast<std::int64_t>(planes[0].size()); }
    };

    mutable std::mutex mutex_;
    AudioEncoder encoder_;
    std::int64_t maxLead_;  // samples
    bool abandoned_ = false;
    int channels_;
    std::vector<Source> sources_;
    std::int64_t mixed_;  // timeline position mixed so far
    std::vector<float> interleaved_;
};

} // namespace brimlark::platform
