#pragma once
// The pictures and sound that travel from capture to the movie writer: plain
// values with the description needed to read their bytes. Capture, the writer
// and the helper's level meters all speak in these.

#include <cstddef>
#include <cstdint>
#include <memory>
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

// One buffer of captured audio, as the audio sources deliver it.
struct AudioBuffer {
    std::optional<AudioFormat> format;     // none: nothing can be said about the bytes
    std::int64_t frameCount = 0;           // samples per channel
    std::vector<std::uint8_t> data;
    std::optional<std::int64_t> ptsNanoseconds;  // presentation time on the recorder's monotonic clock

    bool operator==(const AudioBuffer&) const = default;
};

inline AudioFormat makeAudioFormat(SampleFormat format, int channels, int sampleRate, bool interleaved = true) {
    AudioFormat f;
    f.sampleFormat = format;
    f.channels = channels;
    f.sampleRate = sampleRate;
    f.interleaved = interleaved;
    f.bytesPerSample = format == SampleFormat::int16 ? 2 : 4;
    return f;
}

namespace platform {

// How a movie's pictures declare their colours: the code points an H.264 stream
// carries (ITU-T H.273, the numbers FFmpeg's colour enums use too). 2 is
// "unspecified", what a file that says nothing has.
struct VideoColorTags {
    int primaries = 2;
    int transfer = 2;
    int matrix = 2;

    // What the recorder writes.
    static constexpr VideoColorTags bt709() { return {1, 1, 1}; }
    // The matrix pictures go to and from RGB with: BT.709 when the tags say so,
    // BT.601 otherwise (what decoders assume for standard definition and most
    // tools for a file that says nothing).
    bool bt709Matrix() const { return matrix == 1; }
    bool operator==(const VideoColorTags&) const = default;
};

// How a picture's bytes are laid out.
enum class PixelFormat {
    bgrx,  // 32-bit pixels in memory order B, G, R, X (X11's little-endian TrueColor)
    bgra,  // the same with alpha; the writer ignores it, the reader delivers it opaque (255)
    i420,  // 8-bit 4:2:0: a Y plane (`pixels`, `stride`), then U and V at half width and height
           // (`chroma`, `chromaStride`); limited range, the movie's own matrix
    yuyv,  // 8-bit packed 4:2:2, Y0 U Y1 V (what many cameras deliver); even width
};

// One picture: captured (the screen, a camera) or decoded (the movie reader).
// Top row first.
struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;                  // bytes per row of `pixels`
    const std::uint8_t* pixels = nullptr;
    // When the picture was taken: CLOCK_MONOTONIC for captured pictures; for a
    // decoded one, its presentation time in the movie.
    std::int64_t ptsNanoseconds = 0;
    // Keeps the bytes alive; the capture's buffer returns to its pool when the
    // last copy of this is released (the writer does so once it has converted it).
    std::shared_ptr<void> owner;
    PixelFormat format = PixelFormat::bgrx;
    const std::uint8_t* chroma[2] = {nullptr, nullptr};  // i420: the U and V planes
    int chromaStride = 0;                                // i420: bytes per row of each
};

} // namespace platform

} // namespace brimlark
