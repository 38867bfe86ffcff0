// The player's sound on the test environment's sound server: a 1 kHz tone is heard on the null
// sink's monitor while it plays, and the sound is the clock, also past the end of the sound and
// before its beginning.
#include "PlayerTestSupport.h"
#include "support/HeardTone.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The sound is the clock while there is sound; where one track ends before the other, playback
// goes on to the end of the longer one, pauses there and shows the last picture.
TEST(CompositionPlayerAudioTest, PlaybackReachesTheEndOfTheLongerTrack) {
    TemporaryFolder folder;
    const struct {
        const char* name;
        double pictureSeconds, soundSeconds;
    } movies[] = {
        {"pictures longer than sound", 2.0, 1.2},
        {"sound longer than pictures", 1.2, 2.0},
    };
    for (const auto& movie : movies) {
        SCOPED_TRACE(movie.name);
        CompositionPlayer player;
        player.replaceCurrentItem(PlayerItem::forFile(countingMovie(folder, movie.pictureSeconds, movie.soundSeconds)));
        ASSERT_TRUE(opened(player));
        ASSERT_TRUE(player.soundIsClock());
        EXPECT_NEAR(player.duration(), 2.0, 0.05);
        int stateChanges = 0;
        QObject::connect(&player, &PlayerBackend::stateChanged, [&] { ++stateChanges; });
        player.play();
        ASSERT_TRUE(player.isPlaying());
        EXPECT_TRUE(settleUntil([&] { return !player.isPlaying(); })) << "stopped at " << player.currentTime();
        EXPECT_GE(stateChanges, 2);  // play, then the end
        EXPECT_DOUBLE_EQ(player.currentTime(), player.duration());
        EXPECT_EQ(shownIndex(player), static_cast<int>(std::lround(movie.pictureSeconds * 30)) - 1);
        ASSERT_TRUE(player.shownSeconds());
        EXPECT_NEAR(*player.shownSeconds(), movie.pictureSeconds - 1.0 / 30, 1e-3);
    }
}

// Sound that begins after the pictures: the clock runs on silence up to it, from the start or from a
// seek before it, so the pictures move on, and playback goes on through the sound to the end.
TEST(CompositionPlayerAudioTest, PicturesBeforeTheSoundBeginsRunOnSilence) {
    TemporaryFolder folder;
    const struct {
        const char* name;
        FlashMovie movie;
        double playFrom;
    } cases[] = {
        {"sound 0.5 s late", {.soundFrom = 0.5}, 0},
        {"sound 1 s late", {.soundFrom = 1}, 0},
        {"sound 2 s late, played from 1 s", {.soundFrom = 2}, 1},
        {"sound 1 s late, ending 3 s early", {.soundFrom = 1, .soundTo = 9}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path movie = folder / "late.mp4";
        makeFlashMovie(movie, c.movie);
        CompositionPlayer player;
        player.replaceCurrentItem(PlayerItem::forFile(movie), c.playFrom);
        ASSERT_TRUE(opened(player));
        ASSERT_TRUE(player.soundIsClock());
        EXPECT_NEAR(player.duration(), 12, 0.05);
        player.play();
        const double past = c.movie.soundFrom + 0.5;
        ASSERT_TRUE(settleUntil([&] { return player.shownSeconds() && *player.shownSeconds() > past; }))
            << "stopped at " << player.currentTime() << " s, " << player.framesShown() << " pictures shown";
        // On to the end, through the end of the sound where it ends early.
        player.seek(std::min(c.movie.soundTo, 12.0) - 1);
        ASSERT_TRUE(settleUntil([&] { return !player.isPlaying(); })) << "stopped at " << player.currentTime() << " s";
        EXPECT_DOUBLE_EQ(player.currentTime(), player.duration());
        ASSERT_TRUE(player.shownSeconds());
        EXPECT_NEAR(*player.shownSeconds(), 12 - 1.0 / 30, 1e-3);
    }
}
