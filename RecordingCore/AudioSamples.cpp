/*
 * Computes a meter level from a PCM buffer and makes zero-filled copies of buffers. The level path
 * first checks the format and byte count, then reduces each channel to an RMS through one template
 * instantiated per sample type, and the largest RMS is scaled and capped. Neither function keeps
 * state or changes its input, so a call depends on its argument alone.
 */
#include "AudioSamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brimlark {

namespace RecorderAudioSamples {

namespace {
// Louder than RMS suggests to the eye: speech at a comfortable level reads ~0.3–0.6.
constexpr double kLevelGain = 3.5;

template <class Sample>
double channelSumOfSquares(const std::uint8_t* data, std::int64_t frames, std::int64_t firstIndex,
                           std::int64_t stride, double scale) {
    double sum = 0;
    for (std::int64_t i = 0; i < frames; ++i) {
        Sample s;
        // The bytes carry no alignment promise for Sample, so each value is copied out instead of
        // read through a cast pointer. In interleaved stereo, frame 2 of channel 1 is sample 1 + 2
        // * 2 = 5.
        std::memcpy(&s, data + static_cast<size_t>(firstIndex + i * stride) * sizeof(Sample), sizeof(Sample));
        const double v = static_cast<double>(s) / scale;
        sum += v * v;
    }
    return sum;
}
} // namespace

float level(const AudioBuffer& buffer) {
    if (!buffer.format) return 0;
    const AudioFormat& f = *buffer.format;
    const std::int64_t frames = buffer.frameCount;
    if (frames <= 0 || f.channels <= 0 || f.bytesPerSample <= 0 || !f.linearPCM) return 0;
    // The copy into a PCM buffer fails when the data is shorter than its frames.
    if (static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(f.channels) *
            static_cast<std::uint64_t>(f.bytesPerSample) > buffer.data.size())
        return 0;

    double peak = 0;
    for (int channel = 0; channel < f.channels; ++channel) {
        const std::int64_t stride = f.interleaved ? f.channels : 1;
        // Planar data holds one whole channel after another: with 480 frames, channel 1 starts at
        // sample 480 and its stride is 1.
        const std::int64_t first = f.interleaved ? channel : channel * frames;
        double sum = 0;
        switch (f.sampleFormat) {
        case SampleFormat::float32:
            sum = channelSumOfSquares<float>(buffer.data.data(), frames, first, stride, 1.0);
            break;
        case SampleFormat::int16:
            sum = channelSumOfSquares<std::int16_t>(buffer.data.data(), frames, first, stride, 32768.0);
            break;
        case SampleFormat::int32:
            sum = channelSumOfSquares<std::int32_t>(buffer.data.data(), frames, first, stride, 2147483648.0);
            break;
        case SampleFormat::other:
            sum = 0;
            break;
        }
        const double value = std::sqrt(sum / static_cast<double>(frames));
        // A NaN or infinite float sample spoils its channel's sum, so that channel is passed over
        // and the others still count.
        if (std::isfinite(value) && value >= peak) peak = value;
    }
    // An RMS of 0.1 gives 0.35; from about 0.286 upwards the result stays at 1.
    return static_cast<float>(std::min(peak * kLevelGain, 1.0));
}

std::optional<AudioBuffer> silence(const AudioBuffer& buffer) {
    if (!buffer.format || !buffer.format->linearPCM || buffer.data.empty()) return std::nullopt;
    AudioBuffer copy;
    copy.format = buffer.format;
    copy.frameCount = buffer.frameCount;
    copy.ptsNanoseconds = buffer.ptsNanoseconds;
    copy.data.assign(buffer.data.size(), 0);
    return copy;
}

} // namespace RecorderAudioSamples
} // namespace brimlark
