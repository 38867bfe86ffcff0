// A recording with both sources as its recorder leaves it when it is killed, or stopped by a full
// disk, before its finish: the system sound, the microphone and their live mix as three tracks,
// the mix cut short. What reads its sound takes the mix, and the mix-down makes it what a finished
// recording is: the picture and one track holding both sources for as long as the longest lasts.
#include "platform/media/AudioMixdown.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "support/HeardTone.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace brimlark;
using namespace brimlark::platform;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

constexpr double kSystemTone = 1000, kVoiceTone = 440;
// Each tone of the fixture in each channel: ffmpeg's sine at 1/8 of full scale, made stereo.
const double kToneLevel = 0.125 / std::sqrt(2.0);

// The first channel of the sound the movie reader hands out, at 48 kHz.
std::vector<float> readSound(const fs::path& movie) {
    MovieReader reader({.path = movie.string(), .audio = AudioOutputFormat{48000, 2}});
    std::vector<float> left;
    while (auto sample = reader.next()) {
        if (sample->kind != MovieSample::Kind::audio) continue;
        const auto* samples = reinterpret_cast<const float*>(sample->audio.data.data());
        for (std::int64_t i = 0; i < sample->audio.frameCount; ++i) left.push_back(samples[i * 2]);
    }
    return left;
}

struct MixCase {
    const char* name;
    TwoSourceRecording recording;
    double soundSeconds;  // what the mixed movie's one track lasts
};

// The mix-down of a movie whose live mix lasts as long as its tracks copies it; of one whose mix
// was cut short by the kill (the microphone, and so the mix, ends before the system sound), the
// tracks are mixed again, and the sound lasts as long as the longest of them.
TEST(AudioMixdown, TakesTheLiveMixOnlyWhereItIsWholeAndLastsAsLongAsTheLongestTrack) {
    const MixCase cases[] = {
        {"mix whole", {.seconds = 4}, 4},
        {"mix cut short by a kill", {.seconds = 4, .microphoneSeconds = 3, .mixSeconds = 2.5}, 4},
    };
    for (const MixCase& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder("mixdown");
        const fs::path recording = folder / "killed.mp4", mixed = folder / "mixed.mp4";
        makeTwoSourceRecording(recording, c.recording);
        mixDownAudioTracks(recording, mixed, {});

        const MovieFacts facts = probeMovie(mixed);
        EXPECT_EQ(facts.videoTracks.size(), 1u);
        ASSERT_EQ(facts.audioTrackCount, 1);
        const std::vector<float> sound = firstChannelSamples(mixed, 48000);
        EXPECT_NEAR(double(sound.size()) / 48000, c.soundSeconds, 0.1);
        const double voiceEnds = c.recording.microphoneSeconds > 0 ? c.recording.microphoneSeconds : c.recording.seconds;
        // Both sources at their own level as long as the microphone sounds, the system sound to the end.
        EXPECT_NEAR(toneAmplitude(sound, kVoiceTone, 0.2, voiceEnds - 0.1), kToneLevel, 0.015);
        EXPECT_NEAR(toneAmplitude(sound, kSystemTone, 0.2, voiceEnds - 0.1), kToneLevel, 0.015);
        EXPECT_NEAR(toneAmplitude(sound, kSystemTone, c.soundSeconds - 0.6, c.soundSeconds - 0.1), kToneLevel, 0.015);
    }
}

// Until it is mixed down, whatever reads the movie's sound (the player, the web copy, a cut's
// re-encoding) takes its live mix, not its first track: the system sound alone, without the voice.
TEST(AudioMixdown, TheReaderTakesTheLiveMixOfAMovieThatHoldsOne) {
    TemporaryFolder folder("live-mix-read");
    const fs::path recording = folder / "killed.mp4";
    makeTwoSourceRecording(recording, {.seconds = 3});
    const MovieFacts facts = probeMovie(recording);
    ASSERT_EQ(facts.audioTrackCount, 3);
    ASSERT_NE(facts.sound(), nullptr);
    EXPECT_TRUE(facts.sound()->liveMix);
    EXPECT_EQ(facts.soundTracksLeftOut(), 0);

    const std::vector<float> sound = readSound(recording);
    EXPECT_GT(double(sound.size()) / 48000, 2.9);
    EXPECT_NEAR(toneAmplitude(sound, kVoiceTone, 0.2, 2.8), kToneLevel, 0.015) << "the voice";
    EXPECT_NEAR(toneAmplitude(sound, kSystemTone, 0.2, 2.8), kToneLevel, 0.015) << "the system sound";
}

} // namespace
