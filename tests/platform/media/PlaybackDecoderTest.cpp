// The player's decoding on movies made by the ffmpeg command: exact seeks land on the frame of
// that index whatever key frame is before it, sound follows a seek, and movies with one track play
// what they have.
#include "platform/media/PlaybackDecoder.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace brimlark;
using namespace brimlark::platform;
using brimlark::testing::makeTestMovie;
using brimlark::testing::runFfmpeg;
using brimlark::testing::TemporaryFolder;

namespace {

// 60 frames at 30 per second, each a flat grey whose level is 4 × its index, losslessly coded with
// a key frame every 30 frames and B-frames, so a picture tells which frame it is.
std::filesystem::path countingMovie(const TemporaryFolder& folder) {
    const auto path = folder / "counting.mp4";
    runFfmpeg({"-f", "lavfi", "-i", "nullsrc=s=64x48:r=30:d=2,geq=lum='16+N*3':cb=128:cr=128", "-c:v", "libx264",
               "-qp", "0", "-pix_fmt", "yuv420p", "-g", "30", "-bf", "2", path.string()});
    return path;
}

int frameIndexOf(const PlaybackFrame& frame) {
    // The picture's middle luma, back to the index it was made from.
    const VideoFrame& picture = frame.picture;
    const int luma = picture.pixels[picture.height / 2 * picture.stride + picture.width / 2];
    return static_cast<int>(std::lround((luma - 16) / 3.0));
}

} // namespace

TEST(PlaybackDecoderTest, ExactSeeksShowTheFrameOfThatIndex) {
    TemporaryFolder folder;
    PlaybackDecoder decoder({countingMovie(folder)}, nullptr);
    ASSERT_TRUE(decoder.hasPictures());
    ASSERT_FALSE(decoder.hasSound());
    // Forwards, backwards, across and onto key frames (0 and 30), between frames (47.5 shows 47).
    const struct {
        double seconds;
        int index;
    } cases[] = {{47.0 / 30, 47}, {1.0 / 30, 1}, {29.0 / 30, 29}, {30.0 / 30, 30}, {0, 0}, {59.0 / 30, 59},
                 {47.5 / 30, 47}, {10.0, 59}};
    for (const auto& c : cases) {
        decoder.seek(c.seconds);
        PlaybackFrame frame;
        ASSERT_EQ(decoder.next(frame), PlaybackDecoder::Take::frame) << c.seconds;
        EXPECT_EQ(frameIndexOf(frame), c.index) << "seek to " << c.seconds;
        EXPECT_NEAR(frame.seconds, c.index / 30.0, 1e-3) << c.seconds;
        // And the frames after it follow in order.
        if (c.index < 59) {
            ASSERT_EQ(decoder.next(frame), PlaybackDecoder::Take::frame);
            EXPECT_EQ(frameIndexOf(frame), c.index + 1);
        }
    }
}

TEST(PlaybackDecoderTest, ReadsToTheEndThenSaysSo) {
    TemporaryFolder folder;
    PlaybackDecoder decoder({countingMovie(folder)}, nullptr);
    decoder.seek(55.0 / 30);
    PlaybackFrame frame;
    int taken = 0;
    while (decoder.next(frame) == PlaybackDecoder::Take::frame) ++taken;
    EXPECT_EQ(taken, 5);
    EXPECT_EQ(decoder.next(frame), PlaybackDecoder::Take::end);
    EXPECT_FALSE(decoder.error());
}

TEST(PlaybackDecoderTest, SoundAfterASeekStartsAtItsTargetUnderTheNewGeneration) {
    TemporaryFolder folder;
    const auto movie = folder / "tone.mp4";
    makeTestMovie(movie, {.seconds = 3, .tones = {{1000}}});
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::uint64_t>> heard;  // first sample time, generation
    PlaybackDecoder decoder({movie, true, AudioOutputFormat{48000, 2}}, [&](const AudioBuffer& sound, std::uint64_t g) {
        std::lock_guard lock(mutex);
        heard.emplace_back(*sound.ptsNanoseconds, g);
    });
    ASSERT_TRUE(decoder.hasSound());
    const std::uint64_t generation = decoder.seek(2.0);
    PlaybackFrame frame;
    ASSERT_EQ(decoder.next(frame), PlaybackDecoder::Take::frame);
    EXPECT_NEAR(frame.seconds, 2.0, 1e-3);
    while (decoder.next(frame) == PlaybackDecoder::Take::frame) {
    }
    std::lock_guard lock(mutex);
    const auto first = std::find_if(heard.begin(), heard.end(), [&](const auto& h) { return h.second == generation; });
    ASSERT_NE(first, heard.end());
    EXPECT_NEAR(first->first / 1e9, 2.0, 1.0 / 48000);
}

// A movie whose stamps begin at 2 s plays on its own time line, from its first instant: its length,
// its pictures' and its sound's times and the seeks are all counted from there.
TEST(PlaybackDecoderTest, AMovieStartingLatePlaysFromItsFirstInstant) {
    TemporaryFolder folder;
    const auto movie = folder / "late.mp4";
    brimlark::testing::makeUnevenMovie(movie, {.pictures = 4, .sound = 4, .startsAt = 2});
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::uint64_t>> heard;  // first sample time, generation
    PlaybackDecoder decoder({movie, true, AudioOutputFormat{48000, 2}}, [&](const AudioBuffer& sound, std::uint64_t g) {
        std::lock_guard lock(mutex);
        heard.emplace_back(*sound.ptsNanoseconds, g);
    });
    EXPECT_NEAR(decoder.durationSeconds(), 4, 0.03);
    const std::uint64_t generation = decoder.seek(1.0);
    PlaybackFrame frame;
    ASSERT_EQ(decoder.next(frame), PlaybackDecoder::Take::frame);
    EXPECT_NEAR(frame.seconds, 1.0, 1.0 / 30);
    double last = frame.seconds;
    while (decoder.next(frame) == PlaybackDecoder::Take::frame) last = frame.seconds;
    EXPECT_NEAR(last, 4 - 1.0 / 30, 1.0 / 30);
    std::lock_guard lock(mutex);
    const auto first = std::find_if(heard.begin(), heard.end(), [&](const auto& h) { return h.second == generation; });
    ASSERT_NE(first, heard.end());
    EXPECT_NEAR(first->first / 1e9, 1.0, 1.0 / 30);
}

TEST(PlaybackDecoderTest, MoviesWithOneTrackOrNoneAtAll) {
    TemporaryFolder folder;
    const auto soundOnly = folder / "sound.mp4";
    makeTestMovie(soundOnly, {.seconds = 1, .width = 0, .tones = {{440}}});
    PlaybackDecoder decoder({soundOnly, true, AudioOutputFormat{}}, [](const AudioBuffer&, std::uint64_t) {});
    EXPECT_FALSE(decoder.hasPictures());
    EXPECT_TRUE(decoder.hasSound());
    EXPECT_EQ(decoder.width(), 0);
    PlaybackFrame frame;
    EXPECT_EQ(decoder.next(frame), PlaybackDecoder::Take::end);

    // Pictures only asked of a sound-only movie: nothing to play.
    EXPECT_THROW(PlaybackDecoder({soundOnly, true, std::nullopt}, nullptr), Error);
}

TEST(PlaybackDecoderTest, PicturesAreScaledForTheScreenInOnePass) {
    TemporaryFolder folder;
    PlaybackDecoder decoder({countingMovie(folder)}, nullptr);
    decoder.seek(30.0 / 30);
    PlaybackFrame frame;
    ASSERT_EQ(decoder.next(frame), PlaybackDecoder::Take::frame);
    PictureScaler scaler;
    std::vector<std::uint8_t> bgra(32 * 24 * 4);
    ASSERT_TRUE(scaler.scale(frame.picture, 32, 24, bgra.data(), 32 * 4));
    // Luma 16 + 90 in limited range is grey (106 - 16) × 255 / 219 ≈ 105 on every channel, opaque.
    const std::uint8_t* middle = &bgra[(12 * 32 + 16) * 4];
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(middle[channel], 105, 3);
    EXPECT_EQ(middle[3], 255);
    EXPECT_FALSE(scaler.scale(frame.picture, 0, 24, bgra.data(), 0));
}
