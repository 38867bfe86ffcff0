/*
 * Sums several audio sources into one track and encodes it as it grows. Each source queues its
 * samples per channel; whenever every source still running has moved past the mix's position, the
 * common stretch is summed, clipped and passed to the encoder. A source that has ended no longer
 * holds the others back, and the end of the last one flushes the encoder. If one source gets too
 * far ahead of the rest, the mix is abandoned for good and later calls do nothing.
 */
#include "AudioMixEncoder.h"

#include "StreamFacts.h"

#include <algorithm>
#include <limits>

namespace brimlark::platform {

AudioMixEncoder::AudioMixEncoder(AVFormatContext* output, const AudioTrackFormat& format, int sources)
    : encoder_(output, format), maxLead_(std::int64_t(kMaxLeadSeconds) * format.sampleRate),
      channels_(format.channels), sources_(static_cast<size_t>(std::max(sources, 1))),
      mixed_(encoder_.samplesWritten()) {
    markLiveMixTrack(encoder_.stream());
}

void AudioMixEncoder::add(int source, std::int64_t position, const float* const* planes, int count,
                          const PacketSink& sink) {
    std::lock_guard lock(mutex_);
    if (source < 0 || source >= static_cast<int>(sources_.size()) || count <= 0) return;
    Source& s = sources_[static_cast<size_t>(source)];
    if (s.ended || abandoned_) return;
    // The tracks hand on their samples without holes; were one to skip ahead, silence
    // keeps the rest in place, and what lies before the mix's position is already mixed.
    const std::int64_t reached = s.reached(mixed_);
    // With the source at 1000, a block of 480 at 900 loses its first 100 samples; at 1100 it is
    // kept whole after 100 zeros. A block entirely in the past gives skip == count and adds
    // nothing.
    const std::int64_t skip = std::clamp<std::int64_t>(reached - position, 0, count);
    for (int ch = 0; ch < channels_; ++ch) {
        auto& plane = s.planes[ch];
        if (position > reached) plane.resize(plane.size() + static_cast<size_t>(position - reached), 0.0f);
        plane.insert(plane.end(), planes[ch] + skip, planes[ch] + count);
    }
    mixReady(sink);
    // What remains after mixing is waiting for a slower source. Channel 0 speaks for all, as each
    // gets the same number of samples. Swapping with an empty vector gives the memory back, which
    // clear() would not.
    if (static_cast<std::int64_t>(s.planes[0].size()) > maxLead_) {
        abandoned_ = true;
        for (Source& each : sources_)
            for (auto& plane : each.planes) std::vector<float>().swap(plane);
    }
}

bool AudioMixEncoder::abandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
}

void AudioMixEncoder::end(int source, const PacketSink& sink) {
    std::lock_guard lock(mutex_);
    if (source < 0 || source >= static_cast<int>(sources_.size()) || sources_[static_cast<size_t>(source)].ended ||
        abandoned_)
        return;
    sources_[static_cast<size_t>(source)].ended = true;
    mixReady(sink);
    if (std::all_of(sources_.begin(), sources_.end(), [](const Source& s) { return s.ended; }))
        encoder_.encode(sink, true);
}

// Both callers hold mutex_.
void AudioMixEncoder::mixReady(const PacketSink& sink) {
    const bool allEnded = std::all_of(sources_.begin(), sources_.end(), [](const Source& s) { return s.ended; });
    // While any source runs, the slowest running one sets the limit: at 1500 and 1200 with the mix
    // at 1000, 200 samples are mixed. Once all have ended, the longest sets it, so its tail is
    // kept.
    std::int64_t ready = allEnded ? mixed_ : std::numeric_limits<std::int64_t>::max();
    for (const Source& s : sources_) {
        if (allEnded) ready = std::max(ready, s.reached(mixed_));
        else if (!s.ended) ready = std::min(ready, s.reached(mixed_));
    }
    const auto count = static_cast<size_t>(ready - mixed_);
    if (count == 0) return;
    interleaved_.assign(count * static_cast<size_t>(channels_), 0.0f);
    for (Source& s : sources_) {
        // An ended source may have fewer samples than count; the zeros already in the buffer stand
        // for the rest.
        const size_t have = std::min(count, s.planes[0].size());
        for (int ch = 0; ch < channels_; ++ch) {
            auto& plane = s.planes[ch];
            // Planar to interleaved: in stereo, sample 3 of channel 1 goes to index 7.
            for (size_t i = 0; i < have; ++i) interleaved_[i * static_cast<size_t>(channels_) + static_cast<size_t>(ch)] += plane[i];
            plane.erase(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(have));
        }
    }
    // The sum of two full-scale sources can leave the valid range: hard-clipped, as the mix-down does.
    for (float& v : interleaved_) v = std::clamp(v, -1.0f, 1.0f);
    encoder_.appendFollowing(interleaved_.data(), static_cast<std::int64_t>(count));
    mixed_ = ready;
    encoder_.encode(sink, false);
}

} // namespace brimlark::platform
