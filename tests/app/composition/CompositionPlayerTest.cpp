// The real player on movies made at run time: exact seeks show the frame of that index, play
// advances, pause holds, the end pauses on the last frame, a movie without sound runs on the wall
// clock, and a framed composition shows the framed picture.
#include "app/composition/CompositionPlayer.h"
#include "app/composition/FramedComposition.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

// Seeks in a paused two-second movie, where frame n is expected at n/30 s, so 59 is the last of 60
// frames. Nothing calls play here, so a picture that changes can only come from the seek itself.
TEST(CompositionPlayerTest, AnExactSeekShowsTheFrameOfThatIndexAndStaysPaused) {
    TemporaryFolder folder;
    CompositionPlayer player;
    player.replaceCurrentItem(PlayerItem::forFile(countingMovie(folder, 2)));
    ASSERT_TRUE(opened(player));
    EXPECT_NEAR(player.duration(), 2.0, 0.05);
    // The order jumps forward and back, steps back by a single frame (30 to 29) and touches both
    // ends, so a player that only decodes onwards from its last position would fail.
    for (const int index : {47, 3, 30, 29, 59, 0}) {
        player.seek(index / 30.0);
        // The clock has to report the target right after seek, while the picture may arrive later;
        // that is why the frame is waited for below and the time is not.
        EXPECT_NEAR(player.currentTime(), index / 30.0, 1e-9);
        ASSERT_TRUE(settleUntil([&] {
            // The optional is tested before it is read, since no frame may be shown yet. The
            // tolerance of 1 ms is far below the 33 ms between frames, so a neighbouring frame
            // can't end the wait.
            return player.shownSeconds() && std::abs(*player.shownSeconds() - index / 30.0) < 1e-3;
        })) << index;
        EXPECT_EQ(shownIndex(player), index);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_NEAR(player.currentTime(), index / 30.0, 1e-9);
    }
}

TEST(CompositionPlayerTest, PlayAdvancesPauseHoldsAndTheEndPausesOnTheLastFrame) {
    TemporaryFolder folder;
    // Without sound (the wall clock) and with it (the sound server's clock, when one answers).
    for (const bool withSound : {false, true}) {
        SCOPED_TRACE(withSound ? "with sound" : "without sound");
        CompositionPlayer player;
        int ticks = 0;
        player.addPeriodicTimeObserver(1.0 / 30, [&](double) { ++ticks; });
        player.replaceCurrentItem(PlayerItem::forFile(countingMovie(folder, 2, withSound ? 2 : 0)));
        ASSERT_TRUE(opened(player));
        // Only the silent run can say which clock is used; with sound it depends on whether a
        // sound server answers, so that run asserts nothing about it.
        if (!withSound) {
            EXPECT_FALSE(player.soundIsClock());
        }
        player.play();
        ASSERT_TRUE(settleUntil([&] { return player.currentTime() > 0.3; }));
        EXPECT_GT(ticks, 0);
        player.pause();
        const double held = player.currentTime();
        // A condition that is never true makes this a plain wait, and its result is ignored on
        // purpose. Had the clock gone on running, the time would have left the held value by the
        // next line.
        settleUntil([] { return false; }, 150);
        EXPECT_NEAR(player.currentTime(), held, 1e-6);
        EXPECT_FALSE(player.isPlaying());

        player.play();
        ASSERT_TRUE(settleUntil([&] { return !player.isPlaying(); }));
        // At the end the time is the full duration, about 2.0 s, although the picture on screen is
        // frame 59, which begins at 59/30, about 1.967 s. Time and frame are therefore checked
        // separately.
        EXPECT_DOUBLE_EQ(player.currentTime(), player.duration());
        EXPECT_EQ(shownIndex(player), 59);
    }
}

TEST(CompositionPlayerTest, LoopingStartsOverInsteadOfPausing) {
    TemporaryFolder folder;
    CompositionPlayer player;
    player.setLooping(true);
    // Starting at 1.8 s leaves about 0.2 s to the end, and a time below 1.0 can then only be
    // reached by wrapping round.
    player.replaceCurrentItem(PlayerItem::forFile(countingMovie(folder, 2)), 1.8);
    ASSERT_TRUE(opened(player));
    player.play();
    ASSERT_TRUE(settleUntil([&] { return player.currentTime() < 1.0; }));
    EXPECT_TRUE(player.isPlaying());
    player.pause();
}

TEST(CompositionPlayerTest, AMovieThatCannotBePlayedGivesOneLineAndNoPicture) {
    TemporaryFolder folder;
    const fs::path notAMovie = folder / "notes.mp4";
    std::ofstream(notAMovie) << "this is no movie";
    // Covers a file with the wrong content, a missing file, a folder, and a name in the form of
    // FFmpeg's concat protocol, which has to fail like the others.
    for (const fs::path& path : {notAMovie, folder / "missing.mp4", folder.path(), fs::path("concat:a.mp4|b.mp4")}) {
        SCOPED_TRACE(path.string());
        CompositionPlayer player;
        player.replaceCurrentItem(PlayerItem::forFile(path));
        // A failed item becomes ready too, so readiness alone doesn't mean that there is something
        // to play; the error text tells the two apart.
        ASSERT_TRUE(settleUntil([&] { return player.isReady(); }));
        EXPECT_FALSE(player.errorText().isEmpty());
        EXPECT_FALSE(player.errorText().contains('\n'));
        EXPECT_TRUE(player.currentFrame().isNull());
        player.play();
        EXPECT_FALSE(player.isPlaying());
    }
}

TEST(CompositionPlayerTest, AFrameStyleShowsTheFramedPicture) {
    TemporaryFolder folder;
    const fs::path window = folder / "window.mp4";
    runFfmpeg({"-f", "lavfi", "-i", "color=c=blue:s=320x240:r=20:d=2", "-c:v", "libx264", "-preset", "ultrafast",
               "-pix_fmt", "yuv420p", window.string()});
    RecordingOptions options;
    FrameStyle style = FrameStyle::enabledDefault();
    style.enabled = true;
    options.frameStyle = style;
    auto framed = makeWebcamFrameComposition(window, std::nullopt, options, style, 1440);
    ASSERT_TRUE(framed);
    const Size render = framed->videoComposition.renderSize;
    CompositionPlayer player;
    // The item starts at 1.0 s and is never played, so the shown time checked at the end must
    // still be 1.0.
    player.replaceCurrentItem(PlayerItem::forComposition(framed->composition, framed->videoComposition), 1.0);
    ASSERT_TRUE(opened(player));
    ASSERT_TRUE(settleUntil([&] { return player.shownSeconds().has_value(); }));
    const QImage frame = player.currentFrame();
    EXPECT_EQ(frame.width(), static_cast<int>(std::lround(render.width)));
    EXPECT_EQ(frame.height(), static_cast<int>(std::lround(render.height)));
    // The window's blue in the middle, the style's background at the corner.
    const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    // Bounds instead of exact values, because H.264 and the conversion to yuv420p and back shift
    // the colours a little.
    EXPECT_GT(middle.blue(), 200);
    EXPECT_LT(middle.red(), 60);
    EXPECT_NE(frame.pixelColor(2, 2), middle);
    EXPECT_NEAR(*player.shownSeconds(), 1.0, 1e-3);
}

