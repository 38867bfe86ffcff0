#pragma once
// One buffer of captured audio, as the recorder's audio sources deliver it.
// Plain bytes plus the description needed to read them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace brimlark {

enum class SampleFormat {
    float32,  // native-endian IEEE float, -1…1
    int16,    // native-endian signed 16-bit
    int32,    // native-endian signed 32-bit
    other,    // linear PCM we cannot read (e.g. 24-bit packed)
};

struct AudioFormat {
    SampleFormat sampleFormat = SampleFormat::float32;
    int channels = 0;
    int sampleRate = 0;
    bool interleaved = true;     // false: one plane per channel, planes back to back
    bool linearPCM = true;       // false: compressed data (no silent copy can be made)
    int bytesPerSample = 4;      // of one channel's sample

    bool operator==(const AudioFormat&) const = default;
};

struct AudioBuffer {
    std::optional<AudioFormat> format;     // none: nothing can be said about the bytes
    std::int64_t frameCount = 0;           // samples per channel
    std::vector<std::uint8_t> data;
    std::optional<std::int64_t> ptsNanoseconds;  // presentation time on the recorder's monotonic clock

    bool operator==(const AudioBuffer&) const = default;
};

AudioFormat makeAudioFormat(SampleFormat format, int channels, int sampleRate, bool interleaved = true);

} // namespace brimlark
