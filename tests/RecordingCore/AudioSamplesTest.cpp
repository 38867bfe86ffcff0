/*
 * Checks the level meter and the silence generator against small hand-built PCM buffers. A shared
 * helper packs typed samples into raw bytes and derives the frame count. The level tests compare
 * results with worked numbers across sample formats and layouts, while the silence test checks
 * what a zeroed copy keeps and which inputs yield no copy.
 */
#include "RecordingCore/AudioSamples.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace brimlark;

namespace {
template <class T>
AudioBuffer makeBuffer(SampleFormat format, int channels, bool interleaved, const std::vector<T>& samples) {
    AudioBuffer buffer;
    buffer.format = makeAudioFormat(format, channels, 48000, interleaved);
    // A frame holds one sample per channel, so 960 interleaved stereo samples make 480 frames. The
    // sample count should be a multiple of channels, because the integer division drops a
    // remainder.
    buffer.frameCount = static_cast<std::int64_t>(samples.size()) / channels;
    buffer.data.resize(samples.size() * sizeof(T));
    std::memcpy(buffer.data.data(), samples.data(), buffer.data.size());
    buffer.ptsNanoseconds = 123456789;
    return buffer;
}
} // namespace

TEST(AudioLevel, LoudestChannelTimesGainCappedAtOne) {
    // Interleaved stereo: left silent, right a full-scale 16-bit square wave.
    std::vector<std::int16_t> square;
    for (int i = 0; i < 480; ++i) {
        square.push_back(0);
        square.push_back(i % 2 ? 32767 : -32767);
    }
    EXPECT_FLOAT_EQ(RecorderAudioSamples::level(makeBuffer(SampleFormat::int16, 2, true, square)), 1.0f);

    std::vector<std::int16_t> constant(960, 1000);
    // 1000 / 32768 is about 0.0305, and the gain of 3.5 lifts it to 0.1068, well below the cap.
    EXPECT_NEAR(RecorderAudioSamples::level(makeBuffer(SampleFormat::int16, 1, true, constant)), 0.1068, 1e-4);

    // Planar float: the second plane is the loud one.
    std::vector<float> planar(200, 0.0f);
    // With two planes of 100 frames, index 100 starts the second channel. Its 0.1 gives 0.35,
    // whereas averaging the two channels' levels would give 0.175.
    for (int i = 100; i < 200; ++i) planar[i] = 0.1f;
    EXPECT_NEAR(RecorderAudioSamples::level(makeBuffer(SampleFormat::float32, 2, false, planar)), 0.35, 1e-6);

    std::vector<std::int32_t> quiet(100, 1 << 24);  // 1/128 of full scale
    EXPECT_NEAR(RecorderAudioSamples::level(makeBuffer(SampleFormat::int32, 1, true, quiet)), 3.5 / 128, 1e-6);
}

TEST(AudioLevel, UnreadableBuffersAreSilent) {
    std::vector<float> samples(100, 0.5f);
    auto noFormat = makeBuffer(SampleFormat::float32, 1, true, samples);
    noFormat.format.reset();
    auto noFrames = makeBuffer(SampleFormat::float32, 1, true, samples);
    noFrames.frameCount = 0;
    auto shortData = makeBuffer(SampleFormat::float32, 1, true, samples);
    // One frame more than the 100 samples stored: the level must be zero rather than come from a
    // read past the end of data.
    shortData.frameCount = 101;
    auto other = makeBuffer(SampleFormat::float32, 1, true, samples);
    other.format->sampleFormat = SampleFormat::other;
    for (const auto* buffer : {&noFormat, &noFrames, &shortData, &other})
        EXPECT_EQ(RecorderAudioSamples::level(*buffer), 0.0f);
}

TEST(AudioSilence, KeepsFormatLengthAndTiming) {
    auto buffer = makeBuffer(SampleFormat::int16, 2, true, std::vector<std::int16_t>(64, 1234));
    auto silent = RecorderAudioSamples::silence(buffer);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->format, buffer.format);
    EXPECT_EQ(silent->frameCount, buffer.frameCount);
    EXPECT_EQ(silent->ptsNanoseconds, buffer.ptsNanoseconds);
    EXPECT_EQ(silent->data, std::vector<std::uint8_t>(buffer.data.size(), 0));

    auto compressed = buffer;
    // Zero bytes mean silence in PCM but not in a compressed stream, so no buffer is returned.
    compressed.format->linearPCM = false;
    auto empty = buffer;
    empty.data.clear();
    auto noFormat = buffer;
    noFormat.format.reset();
    EXPECT_FALSE(RecorderAudioSamples::silence(compressed));
    EXPECT_FALSE(RecorderAudioSamples::silence(empty));
    EXPECT_FALSE(RecorderAudioSamples::silence(noFormat));
}
