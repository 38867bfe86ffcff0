// The player's sound on the test environment's sound server: a 1 kHz tone is heard on the null
// sink's monitor while it plays, and the sound is the clock.
#include "PlayerTestSupport.h"
#include "support/HeardTone.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

TEST(CompositionPlayerAudioTest, AToneIsHeardOnTheNullSinksMonitor) {
    TemporaryFolder folder;
    const fs::path movie = folder / "tone.mp4";
    makeTestMovie(movie, {.seconds = 3, .tones = {{1000}}});
    MonitorRecording capture("player test");
    CompositionPlayer player;
    player.replaceCurrentItem(PlayerItem::forFile(movie));
    ASSERT_TRUE(opened(player));
    ASSERT_TRUE(player.soundIsClock());
    player.play();
    ASSERT_TRUE(settleUntil([&] { return !player.isPlaying(); }));
    capture.stop();

    const std::vector<float> heard = capture.left();
    ASSERT_GT(heard.size(), 48000u);
    const double tone = toneStrength(heard, 1000), other = toneStrength(heard, 440);
    EXPECT_GT(tone, 0.01);  // the fixture's 1/8 full scale, for at least a second of the capture
    EXPECT_GT(tone, 20 * other);
}
