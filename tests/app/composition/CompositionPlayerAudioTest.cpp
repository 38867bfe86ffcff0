// The player's sound on the test environment's sound server: a 1 kHz tone is heard on the null
// sink's monitor while it plays, and the sound is the clock.
#include "PlayerTestSupport.h"
#include "platform/audio/AudioCapture.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

TEST(CompositionPlayerAudioTest, AToneIsHeardOnTheNullSinksMonitor) {
    TemporaryFolder folder;
    const fs::path movie = folder / "tone.mp4";
    makeTestMovie(movie, {.seconds = 3, .tones = {{1000}}});
    std::mutex mutex;
    std::vector<float> heard;  // the left channel
    platform::AudioCapture capture({.source = platform::kSystemAudioSource, .streamName = "player test"},
                                   [&](const AudioBuffer& buffer) {
                                       const auto* samples = reinterpret_cast<const float*>(buffer.data.data());
                                       std::lock_guard lock(mutex);
                                       for (std::int64_t i = 0; i < buffer.frameCount; ++i) heard.push_back(samples[i * 2]);
                                   },
                                   nullptr);
    capture.start();
    CompositionPlayer player;
    player.replaceCurrentItem(PlayerItem::forFile(movie));
    ASSERT_TRUE(opened(player));
    ASSERT_TRUE(player.soundIsClock());
    player.play();
    ASSERT_TRUE(settleUntil([&] { return !player.isPlaying(); }));
    capture.stop();

    // The strength of a frequency in what was heard (Goertzel), per sample.
    std::lock_guard lock(mutex);
    ASSERT_GT(heard.size(), 48000u);
    const auto strength = [&](double frequency) {
        const double k = 2 * std::cos(2 * M_PI * frequency / 48000);
        double s1 = 0, s2 = 0;
        for (const float sample : heard) {
            const double s = sample + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return std::sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / heard.size();
    };
    const double tone = strength(1000), other = strength(440);
    EXPECT_GT(tone, 0.01);  // the fixture's 1/8 full scale, for at least a second of the capture
    EXPECT_GT(tone, 20 * other);
}
