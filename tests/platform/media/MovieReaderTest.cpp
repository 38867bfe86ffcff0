// The movie reader and still pictures, on movies made by the ffmpeg command: what
// comes out (pictures, their times, the sound), ranges and seeking, rotation,
// and files that are no movie or only part of one.
#include "platform/media/FFmpeg.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "support/FifoWait.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <utility>

using namespace brimlark;
using namespace brimlark::platform;
using brimlark::testing::makeTestMovie;
using brimlark::testing::playlistNaming;
using brimlark::testing::returnsWithoutWaitingOn;
using brimlark::testing::runFfmpeg;
using brimlark::testing::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMs = 1000000;

struct ReadAll {
    std::vector<std::int64_t> pictureTimes;
    std::vector<std::pair<int, int>> pictureSizes;
    std::int64_t firstAudioNs = -1;
    std::int64_t audioFrames = 0;
    bool audioContiguous = true;
    float audioPeak = 0;
    std::vector<MovieSample> packets;
};

ReadAll readAll(MovieReader& reader) {
    ReadAll all;
    std::int64_t nextAudioNs = -1;
    while (auto sample = reader.next()) {
        switch (sample->kind) {
        case MovieSample::Kind::video:
            all.pictureTimes.push_back(sample->video.ptsNanoseconds);
            all.pictureSizes.emplace_back(sample->video.width, sample->video.height);
            break;
        case MovieSample::Kind::audio: {
            const AudioBuffer& audio = sample->audio;
            const std::int64_t at = *audio.ptsNanoseconds;
            if (all.firstAudioNs < 0) all.firstAudioNs = at;
            // Each buffer follows on from the one before, to within a sample's rounding.
            if (nextAudioNs >= 0 && std::llabs(at - nextAudioNs) > 21000) all.audioContiguous = false;
            const int rate = audio.format->sampleRate;
            nextAudioNs = at + audio.frameCount * 1000000000 / rate;
            all.audioFrames += audio.frameCount;
            const auto* samples = reinterpret_cast<const float*>(audio.data.data());
            for (size_t i = 0; i < audio.data.size() / sizeof(float); ++i)
                all.audioPeak = std::max(all.audioPeak, std::abs(samples[i]));
            break;
        }
        case MovieSample::Kind::videoPacket:
        case MovieSample::Kind::audioPacket: all.packets.push_back(std::move(*sample)); break;
        }
    }
    return all;
}

class MovieReading : public ::testing::Test {
protected:
    // 2 s of 320x240 at 30 fps (a key frame every second) with a 440 Hz tone at 48 kHz.
    fs::path movie() {
        const fs::path path = folder / "movie.mp4";
        if (!fs::exists(path))
            runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                       "-g", "30", "-c:a", "aac", "-ac", "1", path.string()});
        return path;
    }
    // A black 320x240 picture with a red box in its top-left corner, its track turned by `degrees`.
    fs::path marked(int degrees) {
        const fs::path plain = folder / "marked.mp4";
        if (!fs::exists(plain))
            runFfmpeg({"-f", "lavfi", "-i", "color=black:size=320x240:rate=10", "-vf",
                       "drawbox=x=0:y=0:w=80:h=60:color=red:t=fill", "-t", "1", "-c:v", "libx264", "-pix_fmt",
                       "yuv420p", plain.string()});
        const fs::path turned = folder / ("marked-" + std::to_string(degrees) + ".mp4");
        runFfmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(degrees),
                   turned.string()});
        return turned;
    }

    TemporaryFolder folder;
};

long mediaCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        EXPECT_EQ(e.domain(), kMediaErrorDomain) << e.message();
        return e.code();
    }
    return 0;
}

} // namespace

TEST_F(MovieReading, PicturesAndSoundComeOutWithTheirTimes) {
    MovieReader reader({.path = movie(), .video = PixelFormat::i420, .audio = AudioOutputFormat{44100, 2}});
    ASSERT_TRUE(reader.videoTrack());
    EXPECT_EQ(reader.videoTrack()->naturalWidth, 320);
    ASSERT_TRUE(reader.audioTrack());
    const ReadAll all = readAll(reader);
    EXPECT_FALSE(reader.error());
    ASSERT_EQ(all.pictureTimes.size(), 60u);
    for (size_t i = 0; i < all.pictureTimes.size(); ++i)
        EXPECT_NEAR(double(all.pictureTimes[i]), double(i) * 1e9 / 30, 1e6) << i;
    EXPECT_EQ(all.pictureSizes.front(), std::make_pair(320, 240));
    // Resampled to 44.1 kHz stereo, the whole two seconds, without holes, at the tone's level (1/8).
    EXPECT_NEAR(double(all.audioFrames), 2 * 44100, 1100);
    EXPECT_EQ(all.firstAudioNs, 0);
    EXPECT_TRUE(all.audioContiguous);
    EXPECT_NEAR(all.audioPeak, 0.125, 0.02);
}

TEST_F(MovieReading, RangesAndSeeksStartAtThePictureShownThenAndCutTheSoundToTheSample) {
    const struct {
        double start;
        std::optional<double> end;
        std::int64_t firstPictureNs;
        size_t pictures;
    } cases[] = {
        {0.5, 1.5, 500 * kMs, 30},              // starts on a picture
        {0.51, 1.5, 500 * kMs, 30},             // the picture shown at 0.51 s began at 0.5 s
        {1.0, std::nullopt, 1000 * kMs, 30},    // a key frame, to the end
        {1.99, std::nullopt, 1966666667, 1},    // the last picture
    };
    for (const auto& c : cases) {
        MovieReader reader({.path = movie(), .video = PixelFormat::bgra, .audio = AudioOutputFormat{48000, 1},
                            .startSeconds = c.start, .endSeconds = c.end});
        const ReadAll all = readAll(reader);
        ASSERT_EQ(all.pictureTimes.size(), c.pictures) << c.start;
        EXPECT_NEAR(double(all.pictureTimes.front()), double(c.firstPictureNs), 1e6) << c.start;
        EXPECT_NEAR(double(all.firstAudioNs), c.start * 1e9, 21000) << c.start;
        if (c.end) {
            EXPECT_NEAR(double(all.audioFrames), (*c.end - c.start) * 48000, 1) << c.start;
        }
    }
    // A seek forgets what was read ahead and reads on from its time, to the same end.
    MovieReader reader({.path = movie(), .video = PixelFormat::i420, .endSeconds = 1.5});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader.next());
    reader.seek(1.2);
    const ReadAll rest = readAll(reader);
    ASSERT_EQ(rest.pictureTimes.size(), 9u);
    EXPECT_NEAR(double(rest.pictureTimes.front()), 1.2e9, 1e6);
}

TEST_F(MovieReading, PacketsForStreamCopyStartAtTheKeyFrameBeforeTheRange) {
    MovieReader reader({.path = movie(), .videoPackets = true, .audioPackets = true, .startSeconds = 1.5,
                        .endSeconds = 1.8});
    const ReadAll all = readAll(reader);
    std::vector<const CodedPacket*> video, audio;
    for (const auto& sample : all.packets)
        (sample.kind == MovieSample::Kind::videoPacket ? video : audio).push_back(&sample.packet);
    ASSERT_FALSE(video.empty());
    EXPECT_TRUE(video.front()->keyFrame);
    EXPECT_EQ(video.front()->ptsNanoseconds, 1000 * kMs);  // the key frame at 1 s
    EXPECT_EQ(video.size(), 24u);                           // 1.0 s up to 1.8 s
    EXPECT_EQ(video.front()->format, reader.videoTrackFormat());
    ASSERT_FALSE(audio.empty());
    EXPECT_LE(audio.front()->ptsNanoseconds, 1500 * kMs);
    EXPECT_GT(audio.front()->ptsNanoseconds, 1500 * kMs - 22 * kMs);
    EXPECT_LT(audio.back()->ptsNanoseconds, 1800 * kMs);
    EXPECT_EQ(audio.front()->format, reader.audioTrackFormat());
}

TEST_F(MovieReading, RotatedTracksComeOutUprightAsTheFFmpegCommandShowsThem) {
    // The stored picture has a red top-left corner; the ffmpeg command, which turns
    // pictures by the display matrix, tells where that corner is when upright.
    enum Corner { topLeft, topRight, bottomLeft, bottomRight, none };
    auto redCorner = [](const std::uint8_t* bgra, int width, int height, int stride) {
        auto red = [&](int x, int y) {
            const std::uint8_t* p = bgra + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
            return p[2] > 180 && p[1] < 60 && p[0] < 60;
        };
        const int r = width - 10, b = height - 10;
        const std::pair<Corner, bool> corners[] = {
            {topLeft, red(10, 10)}, {topRight, red(r, 10)}, {bottomLeft, red(10, b)}, {bottomRight, red(r, b)}};
        Corner found = none;
        for (const auto& [corner, isRed] : corners)
            if (isRed) found = found == none ? corner : none;  // exactly one corner is red
        return found;
    };
    for (const int tag : {90, 180, 270}) {
        SCOPED_TRACE(tag);
        const fs::path path = marked(tag);
        const fs::path reference = folder / "upright.bgra";
        runFfmpeg({"-i", path.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", reference.string()});
        const std::string shown = [&] {
            std::ifstream in(reference, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        const bool quarter = tag != 180;
        const int width = quarter ? 240 : 320, height = quarter ? 320 : 240;
        ASSERT_EQ(shown.size(), size_t(width) * height * 4);
        const Corner expected = redCorner(reinterpret_cast<const std::uint8_t*>(shown.data()), width, height, width * 4);
        ASSERT_NE(expected, none);
        ASSERT_NE(expected, topLeft);

        const MovieFacts facts = probeMovie(path);
        ASSERT_EQ(facts.videoTracks.size(), 1u);
        EXPECT_EQ(facts.videoTracks[0].rotationDegrees % 180, quarter ? 90 : 0);
        EXPECT_EQ(facts.videoTracks[0].naturalWidth, 320);
        EXPECT_EQ(facts.videoTracks[0].uprightWidth(), width);

        const StillPicture picture = frameAt(path, 0.5);
        ASSERT_EQ(std::make_pair(picture.width, picture.height), std::make_pair(width, height));
        EXPECT_EQ(redCorner(picture.bgra.data(), width, height, width * 4), expected);

        // The reader turns 4:2:0 pictures the same way, and leaves them as stored unless asked.
        for (const bool upright : {true, false}) {
            MovieReader reader({.path = path, .video = PixelFormat::bgra, .upright = upright});
            const auto sample = reader.next();
            ASSERT_TRUE(sample);
            EXPECT_EQ(redCorner(sample->video.pixels, sample->video.width, sample->video.height, sample->video.stride),
                      upright ? expected : topLeft);
            MovieReader planes({.path = path, .video = PixelFormat::i420, .upright = upright});
            const auto planar = planes.next();
            ASSERT_TRUE(planar);
            EXPECT_EQ(planar->video.width, upright ? width : 320);
            EXPECT_NE(planar->video.chroma[1], nullptr);
        }
    }
}

TEST_F(MovieReading, PicturesAtSeveralTimesFromOneReaderAreTheStillsOfEachTime) {
    const fs::path path = movie();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Forwards, backwards, the same time again, one that is no time, past the end.
    const std::vector<double> times{0.2, 1.5, 0.7, 0.7, nan, 1.9, 100};
    std::vector<std::optional<StillPicture>> pictures;
    framesAt(path, times, 0.25, {160, 0}, [&](std::size_t index, std::optional<StillPicture> picture) {
        EXPECT_EQ(index, pictures.size());
        pictures.push_back(std::move(picture));
    });
    ASSERT_EQ(pictures.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(times[i]);
        if (std::isnan(times[i])) {
            EXPECT_FALSE(pictures[i]);
            continue;
        }
        ASSERT_TRUE(pictures[i]);
        const StillPicture alone = frameAt(path, times[i], 0.25, {160, 0});
        EXPECT_NEAR(pictures[i]->seconds, alone.seconds, 1e-9);
        EXPECT_EQ(std::make_pair(pictures[i]->width, pictures[i]->height), std::make_pair(160, 120));
        EXPECT_EQ(pictures[i]->bgra, alone.bgra);
    }
    // A file that is no movie: every time gets none, nothing is thrown.
    int none = 0;
    framesAt(folder / "missing.mp4", {0, 1}, 0, {}, [&](std::size_t, std::optional<StillPicture> picture) {
        none += picture ? 0 : 1;
    });
    EXPECT_EQ(none, 2);
}

TEST_F(MovieReading, StillPictureIsTheOneShownThenOrAnyWithinTheTolerance) {
    const fs::path path = movie();
    const struct {
        double at, tolerance;
        double expected;  // the picture's time
    } cases[] = {
        {1.5, 0, 1.5},
        {1.51, 0, 1.5},                      // shown from 1.5 s to 1.533 s
        {1.5, 0.6, 1.0},                     // the key frame at 1 s is near enough
        {1.5, 0.21, 1.3},                    // the first near enough
        {0.8, 0.3, 1.0},                     // a key frame after the time, near enough, needs no decoding before it
        {-3, 0, 0},                          // before the start: the first picture
        {100, 0, 1.9666667},                 // past the end: the last
        {std::numeric_limits<double>::max(), 0, 1.9666667},
    };
    for (const auto& c : cases) {
        const StillPicture picture = frameAt(path, c.at, c.tolerance);
        EXPECT_NEAR(picture.seconds, c.expected, 0.001) << c.at << " ± " << c.tolerance;
        EXPECT_EQ(picture.width, 320);
        EXPECT_EQ(picture.bgra.size(), 320u * 240 * 4);
    }
    // Scaled down to fit, its shape kept; never up.
    const StillPicture small = frameAt(path, 0, 0, {100, 100});
    EXPECT_EQ(std::make_pair(small.width, small.height), std::make_pair(100, 75));
    const StillPicture whole = frameAt(path, 0, 0, {1000, 0});
    EXPECT_EQ(std::make_pair(whole.width, whole.height), std::make_pair(320, 240));

    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const auto& [at, tolerance] : {std::pair{nan, 0.0}, {inf, 0.0}, {-inf, 0.0}, {1.0, nan}, {1.0, -1.0}})
        EXPECT_EQ(mediaCode([&] { frameAt(path, at, tolerance); }), mediaInvalidSettings) << at << " " << tolerance;
    EXPECT_EQ(mediaCode([&] { frameAt(path, 0, 0, {-1, 10}); }), mediaInvalidSettings);
}

TEST_F(MovieReading, FilesThatAreNoMovieOrOnlyPartOfOneFailOrEndCleanly) {
    // Audio only: no pictures to give; the sound alone reads.
    const fs::path audioOnly = folder / "audio.mp4";
    makeTestMovie(audioOnly, {.seconds = 1, .width = 0, .tones = {{440}}});
    EXPECT_EQ(mediaCode([&] { frameAt(audioOnly, 0); }), mediaUnreadable);
    EXPECT_EQ(mediaCode([&] { MovieReader({.path = audioOnly, .video = PixelFormat::i420}); }), mediaUnreadable);
    {
        MovieReader reader({.path = audioOnly, .audio = AudioOutputFormat{}});
        EXPECT_FALSE(reader.videoTrack());
        EXPECT_NEAR(double(readAll(reader).audioFrames), 48000, 1100);
    }

    // Things that are not movies, with movie names: refused at once, never waited on.
    const fs::path text = folder / "text.mp4", fifo = folder / "fifo.mp4", dir = folder / "folder.mov",
                   empty = folder / "empty.mp4";
    std::ofstream(text) << "not a movie\n";
    std::ofstream(empty).flush();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir);
    // (A reader held by the FIFO after a generous limit is let go, and fails the case.)
    for (const auto& path : {text, fifo, dir, empty, folder / "missing.mp4", fs::path("pipe:0"),
                             fs::path("http://127.0.0.1:9/x.mp4")}) {
        const bool returned = returnsWithoutWaitingOn(fifo, [&] {
            EXPECT_EQ(mediaCode([&] { frameAt(path, 0); }), mediaUnreadable) << path;
            EXPECT_EQ(mediaCode([&] { MovieReader({.path = path, .audio = AudioOutputFormat{}}); }), mediaUnreadable)
                << path;
        });
        EXPECT_TRUE(returned) << path << " was waited on";
    }

    // Cut short: a fast-start movie cut in half reads up to where it stops, then ends.
    const fs::path whole = folder / "whole.mp4", cut = folder / "cut.mp4";
    runFfmpeg({"-i", movie().string(), "-c", "copy", "-movflags", "+faststart", whole.string()});
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) / 2);
    {
        MovieReader reader({.path = cut, .video = PixelFormat::i420, .audio = AudioOutputFormat{}});
        const ReadAll all = readAll(reader);
        EXPECT_GT(all.pictureTimes.size(), 0u);
        EXPECT_LT(all.pictureTimes.size(), 60u);
    }
    EXPECT_NO_THROW(frameAt(cut, 0));
    // With its index at the end, the same cut leaves nothing to read.
    const fs::path cutIndexLast = folder / "cut-index-last.mp4";
    fs::copy_file(movie(), cutIndexLast);
    fs::resize_file(cutIndexLast, fs::file_size(movie()) / 2);
    EXPECT_EQ(mediaCode([&] { frameAt(cutIndexLast, 0); }), mediaUnreadable);

    // Bad ranges are refused before anything is read.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [start, end] : {std::pair<double, std::optional<double>>{nan, std::nullopt}, {-1, std::nullopt},
                                     {1, 0.5}, {0, nan}, {0, std::numeric_limits<double>::infinity()}})
        EXPECT_EQ(mediaCode([&] { MovieReader({.path = movie(), .video = PixelFormat::i420, .startSeconds = start,
                                               .endSeconds = end}); }),
                  mediaInvalidSettings)
            << start;
}

// A path that turns into a FIFO right after it was checked as a movie: what was checked is read
// (the probe and the reader see the movie), and nothing waits for the FIFO's writer.
TEST_F(MovieReading, WhatWasCheckedIsWhatIsRead) {
    const fs::path path = folder / "flipping.mp4", fifo = folder / "fifo";
    fs::copy_file(movie(), path);
    struct ResetSeam {
        ~ResetSeam() { ffmpeg::setInputOpenSeamForTesting({}); }
    } reset;
    bool flipped = false;  // once per case: a later open of the path finds the FIFO and refuses it
    ffmpeg::setInputOpenSeamForTesting([&](const fs::path& checked) {
        if (std::exchange(flipped, true)) return;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        fs::rename(fifo, checked);
    });
    std::optional<double> seconds;
    EXPECT_TRUE(returnsWithoutWaitingOn(path, [&] { seconds = probeMovie(path).durationSeconds; },
                                        std::chrono::seconds(20)))
        << "the probe waited on the FIFO put at the path";
    EXPECT_NEAR(seconds.value_or(0), probeMovie(movie()).durationSeconds.value_or(-1), 0.05);
    fs::remove(path);
    fs::copy_file(movie(), path);
    flipped = false;
    std::optional<ReadAll> all;
    EXPECT_TRUE(returnsWithoutWaitingOn(path, [&] {
        MovieReader reader({.path = path, .video = PixelFormat::i420});
        all = readAll(reader);
    }, std::chrono::seconds(20))) << "the reader waited on the FIFO put at the path";
    EXPECT_GT(all ? all->pictureTimes.size() : 0u, 0u);
}

// Only the containers Brimlark reads are opened. A playlist or a concat script would open the files
// it names (a FIFO there waits for a writer for ever, a movie there is read as if it were this one),
// and a format FFmpeg knows but we do not read is no recording of ours: each is refused at once, by
// the probe and by the reader, in our words.
TEST_F(MovieReading, OnlyTheContainersWeReadOpen) {
    const fs::path fifo = folder / "segment.ts";  // an ending the playlist reader takes for a segment
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> refused[] = {
        {"fifo-playlist.mp4", playlistNaming(fifo)},
        {"movie-playlist.mp4", playlistNaming(movie())},
        {"script.mp4", "ffconcat version 1.0\nfile movie.mp4\n"},
    };
    for (const auto& [name, text] : refused) std::ofstream(folder / name) << text;
    runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-f", "wav", (folder / "sound.mp4").string()});

    const std::function<void(const fs::path&)> opens[] = {
        [](const fs::path& path) { probeMovie(path); },
        [](const fs::path& path) { MovieReader({.path = path, .audio = AudioOutputFormat{}}); },
    };
    for (const std::string name : {"fifo-playlist.mp4", "movie-playlist.mp4", "script.mp4", "sound.mp4"}) {
        // (An open held by the FIFO after a generous limit is let go, and fails the case.)
        const bool returned = returnsWithoutWaitingOn(fifo, [&] {
            for (const auto& open : opens) {
                try {
                    open(folder / name);
                    ADD_FAILURE() << name << " was opened";
                } catch (const Error& e) {
                    EXPECT_EQ(e.describe(),
                              mediaError(mediaFormatRefused, name + " is not a movie Brimlark can open.").describe());
                }
            }
        }, std::chrono::seconds(20));
        EXPECT_TRUE(returned) << name << " was waited on";
    }

    // The movie itself, in a container we read, opens as ever.
    EXPECT_EQ(probeMovie(movie()).videoTracks.size(), 1u);
    MovieReader reader({.path = movie(), .video = PixelFormat::i420});
    EXPECT_EQ(readAll(reader).pictureTimes.size(), 60u);
}

TEST_F(MovieReading, TinyPicturesReadAndAReaderLeftMidStreamStops) {
    const fs::path tiny = folder / "tiny.mp4";
    runFfmpeg({"-f", "lavfi", "-i", "color=red:size=2x2:rate=10", "-vf", "scale=1:1", "-t", "1", "-c:v", "libx264",
               "-pix_fmt", "yuv444p", tiny.string()});
    const StillPicture picture = frameAt(tiny, 0.5);
    EXPECT_EQ(std::make_pair(picture.width, picture.height), std::make_pair(1, 1));
    {
        MovieReader reader({.path = tiny, .video = PixelFormat::i420});
        EXPECT_EQ(readAll(reader).pictureTimes.size(), 10u);
    }
    // Destroyed with a full queue and most of the movie unread: its thread stops (the test ends).
    for (int taken : {0, 1, 5}) {
        MovieReader reader({.path = movie(), .video = PixelFormat::bgra, .audio = AudioOutputFormat{}, .queueDepth = 1});
        for (int i = 0; i < taken; ++i) ASSERT_TRUE(reader.next());
    }
    MovieReader cancelled({.path = movie(), .video = PixelFormat::i420});
    ASSERT_TRUE(cancelled.next());
    cancelled.cancel();
    EXPECT_FALSE(cancelled.next());
    EXPECT_FALSE(cancelled.error());
}

// A cancel is for good, even when it meets the consumer's seek on another thread (a player being
// closed while its reading thread seeks): the seek never starts reading again, and the two never
// stop the reading thread at once.
TEST_F(MovieReading, ACancelFromAnotherThreadEndsReadingWhateverTheConsumerIsDoing) {
    MovieReader cancelled({.path = movie(), .video = PixelFormat::i420});
    cancelled.cancel();
    cancelled.seek(0.5);
    EXPECT_FALSE(cancelled.next());

    for (int round = 0; round < 20; ++round) {
        MovieReader reader({.path = movie(), .video = PixelFormat::i420, .queueDepth = 1});
        std::atomic<int> seeks{0};
        std::thread consumer([&] {
            for (int i = 0;; ++i) {
                reader.seek(0.1 * (i % 10));
                ++seeks;
                if (!reader.next()) return;
            }
        });
        while (seeks < 1 + round % 3) std::this_thread::yield();
        reader.cancel();
        consumer.join();  // the consumer's next seek reads nothing, so it ends
        EXPECT_FALSE(reader.next());
    }
}
