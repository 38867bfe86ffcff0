// The live mix: a recording's two sound tracks summed and encoded while they are
// written, so the finished movie's sound is copied, not decoded and encoded again.
// Checked against the separate tracks of the same recording: each source's beeps
// land where they were in its own track, at their level.

#include "EngineTestSupport.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/media/AudioMixEncoder.h"
#include "platform/media/AudioMixdown.h"
#include "platform/media/MovieWriter.h"
#include "support/HeardTone.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <numbers>

using namespace brimlark;
using namespace brimlark::platform;
using namespace brimlark::test;
using brimlark::testing::toneAmplitude;

namespace {

constexpr std::int64_t kMixStart = 5'000'000'000;  // any point on the capture clock
constexpr int kMixRate = 48000;
constexpr double kBeepLevel = 0.25;

struct MixBeep {
    double from, to;  // seconds after the session start
};

// The sources' beeps: system audio at 440 Hz, the microphone at 1000 Hz, alone and then together.
const double kSourceFrequencies[2] = {440, 1000};
const std::vector<MixBeep> kSourceBeeps[2] = {{{0.5, 0.9}, {2.2, 2.6}}, {{1.4, 1.8}, {2.2, 2.6}}};

// Buffer `index` (10 ms of stereo float) of a source: its tone where it beeps, silence elsewhere.
AudioBuffer beepPiece(int source, int index) {
    constexpr int frames = kMixRate / 100;
    AudioBuffer b;
    b.format = makeAudioFormat(SampleFormat::float32, 2, kMixRate);
    b.frameCount = frames;
    std::vector<float> samples(static_cast<size_t>(frames) * 2, 0.0f);
    for (int i = 0; i < frames; ++i) {
        const double t = double(index * frames + i) / kMixRate;
        for (const MixBeep& beep : kSourceBeeps[source])
            if (t >= beep.from && t < beep.to)
                samples[static_cast<size_t>(i) * 2] = samples[static_cast<size_t>(i) * 2 + 1] =
                    static_cast<float>(kBeepLevel * std::sin(2 * std::numbers::pi * kSourceFrequencies[source] * t));
    }
    b.data.resize(samples.size() * sizeof(float));
    std::memcpy(b.data.data(), samples.data(), b.data.size());
    b.ptsNanoseconds = kMixStart + index * 10'000'000LL;
    return b;
}

// 3 s of a live recording with both sources, their buffers interleaved as the capture hands them on.
std::string recordBeeps(const TemporaryFolder& folder, const std::string& name, LiveAudioMix mix) {
    const std::string path = folder.file(name);
    MovieWriter writer({.path = path, .width = 64, .height = 48, .frameRate = 10, .videoBitRate = 200000,
                        .audioTrackCount = 2, .liveMix = mix, .whenFull = QueueFullPolicy::wait});
    EXPECT_TRUE(writer.startWriting());
    writer.startSession(kMixStart);
    std::vector<std::uint8_t> pixels(64 * 48 * 4, 0x80);
    for (int i = 0; i < 300; ++i) {
        if (i % 10 == 0) {
            EXPECT_EQ(writer.appendVideo({64, 48, 64 * 4, pixels.data(), kMixStart + i * 10'000'000LL, nullptr}),
                      AppendResult::appended);
        }
        for (int source : {0, 1}) EXPECT_EQ(writer.appendAudio(source, beepPiece(source, i)), AppendResult::appended);
    }
    writer.endSession(kMixStart + 3'000'000'000LL);
    std::promise<void> done;
    writer.finishWriting([&] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(writer.status(), MovieWriterStatus::completed) << (writer.error() ? writer.error()->describe() : "");
    return path;
}

// "codec_type:codec_name:channels" per stream.
std::vector<std::string> streamKinds(const std::string& movie) {
    std::vector<std::string> kinds;
    const json::Json info = probe(movie);
    for (const auto& s : info["streams"])
        kinds.push_back(s["codec_type"].get<std::string>() + ":" + s["codec_name"].get<std::string>() +
                        (s.contains("channels") ? ":" + std::to_string(s["channels"].get<int>()) : ""));
    return kinds;
}

// The first sample from `from` s on whose level passes half the beep's: where a beep is heard to start.
double beepOnset(const std::vector<float>& samples, double from) {
    for (size_t i = static_cast<size_t>(from * kMixRate); i < samples.size(); ++i)
        if (std::abs(samples[i]) > kBeepLevel / 2) return double(i) / kMixRate;
    return -1;
}

} // namespace

TEST(LiveMix, TheFinishedRecordingHoldsThePictureAndTheSumOfItsTracksInPlace) {
    TemporaryFolder folder;
    const std::string separate = recordBeeps(folder, "separate.mp4", LiveAudioMix::none);
    const std::string mixed = recordBeeps(folder, "mixed.mp4", LiveAudioMix::alone);

    ASSERT_EQ(streamKinds(separate), (std::vector<std::string>{"video:h264", "audio:aac:2", "audio:aac:2"}));
    EXPECT_EQ(streamKinds(mixed), (std::vector<std::string>{"video:h264", "audio:aac:2"}));
    const std::string bytes = readFile(mixed);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));  // finished as a fast-start movie
    EXPECT_EQ(bytes.find("moof"), std::string::npos);

    const std::vector<float> tracks[2] = {decodeAudio(separate, 0), decodeAudio(separate, 1)};
    const std::vector<float> sum = decodeAudio(mixed, 0);
    ASSERT_GT(sum.size(), size_t(2.9 * kMixRate));
    for (int source : {0, 1}) {
        const double frequency = kSourceFrequencies[source];
        const MixBeep alone = kSourceBeeps[source][0], together = kSourceBeeps[source][1];
        // Each source's beep starts in the mix where it starts in its own track, to the millisecond.
        const double own = beepOnset(tracks[source], alone.from - 0.1);
        EXPECT_NEAR(own, alone.from, 0.03) << frequency << " Hz";
        EXPECT_NEAR(beepOnset(sum, alone.from - 0.1), own, 0.001) << frequency << " Hz";
        // At its own level, alone and with the other source.
        const double heard = toneAmplitude(tracks[source], frequency, alone.from + 0.05, alone.to - 0.05);
        // (decodeAudio folds both channels into one: a tone on both is √2 as loud there.)
        EXPECT_NEAR(heard, kBeepLevel * std::numbers::sqrt2, 0.03) << frequency << " Hz";
        EXPECT_NEAR(toneAmplitude(sum, frequency, alone.from + 0.05, alone.to - 0.05), heard, 0.01) << frequency << " Hz";
        EXPECT_NEAR(toneAmplitude(sum, frequency, together.from + 0.05, together.to - 0.05), heard, 0.01) << frequency << " Hz";
        // And nowhere it was not.
        const MixBeep other = kSourceBeeps[1 - source][0];
        EXPECT_LT(toneAmplitude(sum, frequency, other.from + 0.05, other.to - 0.05), 0.01) << frequency << " Hz";
    }
}

// The packets of the `index`th sound track, as ffmpeg's digest of them copied unchanged.
std::string soundPacketsDigest(const std::string& movie, int index) {
    const auto digest = brimlark::platform::runProcess(
        "ffmpeg", {"-v", "error", "-nostdin", "-i", movie, "-map", "0:a:" + std::to_string(index), "-c", "copy", "-f",
                   "md5", "-"},
        {.timeout = std::chrono::seconds(60)});
    EXPECT_TRUE(digest.succeeded()) << digest.standardError;
    return digest.standardOutput;
}

// A finished recording's mix lasts as long as its tracks: the mix-down takes it as it is, packet
// for packet, rather than making it again (which is left to a mix cut short by a kill).
TEST(LiveMix, TheMixOfAFinishedRecordingIsTakenAsItIs) {
    TemporaryFolder folder;
    const std::string path = recordBeeps(folder, "alongside.mp4", LiveAudioMix::alongside);
    ASSERT_EQ(streamKinds(path),
              (std::vector<std::string>{"video:h264", "audio:aac:2", "audio:aac:2", "audio:aac:2"}));
    mixDownAudioTracks(path, folder.file("sum.mp4"), {});
    EXPECT_EQ(streamKinds(folder.file("sum.mp4")), (std::vector<std::string>{"video:h264", "audio:aac:2"}));
    EXPECT_EQ(soundPacketsDigest(folder.file("sum.mp4"), 0), soundPacketsDigest(path, 2));
}

// A microphone that stands still for longer than the mix holds the other source's sound for: the
// mix gives up (its memory freed), the finished movie keeps the two tracks without it, and the
// mix-down after the finish sums them as it did for every recording before the mix was live.
TEST(LiveMix, ASourceThatStandsStillLeavesTheSumToTheMixDown) {
    TemporaryFolder folder;
    const std::string path = folder.file("stalled.mp4");
    const int seconds = AudioMixEncoder::kMaxLeadSeconds + 5, stallFrom = 100, stallTo = (seconds - 2) * 100;
    MovieWriter writer({.path = path, .width = 64, .height = 48, .frameRate = 10, .videoBitRate = 200000,
                        .audioTrackCount = 2, .liveMix = LiveAudioMix::alone, .whenFull = QueueFullPolicy::wait});
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(kMixStart);
    std::vector<std::uint8_t> pixels(64 * 48 * 4, 0x80);
    for (int i = 0; i < seconds * 100; ++i) {
        if (i % 100 == 0) {
            EXPECT_EQ(writer.appendVideo({64, 48, 64 * 4, pixels.data(), kMixStart + i * 10'000'000LL, nullptr}),
                      AppendResult::appended);
        }
        EXPECT_EQ(writer.appendAudio(0, beepPiece(0, i)), AppendResult::appended);
        // The microphone: 1 s of silence, then nothing until 2 s before the end.
        if (i < stallFrom) {
            EXPECT_EQ(writer.appendAudio(1, beepPiece(1, i)), AppendResult::appended);
        }
    }
    // Its sound comes back once the system audio's is all in, as it would in real time, with a beep.
    ASSERT_TRUE(brimlark::testing::waitFor(
        [&] { return writer.statistics().audioSamplesWritten[0] >= std::int64_t(seconds) * kMixRate; },
        std::chrono::seconds(60)));
    for (int i = stallTo; i < seconds * 100; ++i) {
        AudioBuffer buffer = beepPiece(1, i - stallTo + 140);
        buffer.ptsNanoseconds = kMixStart + i * 10'000'000LL;
        EXPECT_EQ(writer.appendAudio(1, buffer), AppendResult::appended);
    }
    writer.endSession(kMixStart + seconds * 1'000'000'000LL);
    std::promise<void> done;
    writer.finishWriting([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
    ASSERT_EQ(writer.status(), MovieWriterStatus::completed) << (writer.error() ? writer.error()->describe() : "");

    EXPECT_EQ(streamKinds(path), (std::vector<std::string>{"video:h264", "audio:aac:2", "audio:aac:2"}));
    mixDownAudioTracks(path, folder.file("sum.mp4"), {});
    const std::vector<float> sum = decodeAudio(folder.file("sum.mp4"), 0);
    // The system audio's beep where it was; the microphone's, after its stall, too.
    EXPECT_NEAR(beepOnset(sum, 0.4), 0.5, 0.03);
    const double late = stallTo / 100.0;  // where the resumed buffers put the microphone's beep
    EXPECT_NEAR(beepOnset(sum, late - 0.1), late, 0.03);
    EXPECT_GT(toneAmplitude(sum, 1000, late + 0.05, late + 0.35), 0.2);
}
