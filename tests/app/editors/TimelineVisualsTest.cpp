#include "app/editors/TimelineVisuals.h"

#include "app/core/WorkerPool.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// What reached the main thread from one run of both tasks.
struct Visuals {
    std::vector<QImage> thumbnails;
    std::optional<int> made;
    std::optional<std::vector<float>> waveform;
};

// Runs both tasks on a pool of the test's own, waits for the pool (no clock involved), then
// delivers what they posted.
Visuals generate(const std::filesystem::path& path, double duration) {
    Visuals visuals;
    QObject receiver;
    WorkerPool pool(2);
    generateTimelineVisuals(path, duration, &receiver,
                            {.thumbnail = [&](QImage image) { visuals.thumbnails.push_back(std::move(image)); },
                             .thumbnailsFinished = [&](int made) { visuals.made = made; },
                             .waveform = [&](std::vector<float> levels) { visuals.waveform = std::move(levels); }},
                            pool);
    pool.waitForDone();
    QCoreApplication::processEvents();
    return visuals;
}

// Values spread evenly over `duration` seconds, each in the middle of its share.
std::vector<TimelineSoundValue> evenly(const std::vector<float>& levels, double duration) {
    std::vector<TimelineSoundValue> values;
    for (std::size_t i = 0; i < levels.size(); ++i)
        values.push_back({float(duration * (double(i) + 0.5) / double(levels.size())), levels[i]});
    return values;
}

class TimelineVisualsMovies : public ::testing::Test {
protected:
    TemporaryFolder folder;
};

} // namespace

TEST(TimelineVisuals, ThumbnailTimesAreTheMiddlesOfFourteenSlices) {
    const std::vector<double> times = timelineThumbnailTimes(14);
    ASSERT_EQ(times.size(), 14u);
    EXPECT_DOUBLE_EQ(times.front(), 0.5);
    EXPECT_DOUBLE_EQ(times[6], 6.5);
    EXPECT_DOUBLE_EQ(times.back(), 13.5);
}

TEST(TimelineVisuals, WaveformBucketsAreRootMeanSquaresScaledToTheLoudest) {
    EXPECT_TRUE(timelineWaveformLevels(evenly(std::vector<float>(16, 0.5f), 1), 1).empty());
    EXPECT_TRUE(timelineWaveformLevels(evenly(std::vector<float>(17, 0.5f), 1), 0).empty());

    std::vector<float> seventeen(17, 0.25f);
    seventeen[3] = 0.5f;
    const std::vector<float> bars = timelineWaveformLevels(evenly(seventeen, 1.7), 1.7);
    ASSERT_EQ(bars.size(), 17u);  // one bar per value
    EXPECT_FLOAT_EQ(bars[3], 1);
    EXPECT_FLOAT_EQ(bars[0], 0.5f);

    // 240 buckets of 2: [0.3, 0.4] has the root mean square 0.3536; a value at the end is left out.
    std::vector<float> levels;
    for (int k = 0; k < 240; ++k) levels.insert(levels.end(), {k == 7 ? 0.8f : 0.3f, k == 7 ? 0.8f : 0.4f});
    std::vector<TimelineSoundValue> values = evenly(levels, 4.8);
    values.push_back({4.8f, 1.0f});
    const std::vector<float> buckets = timelineWaveformLevels(values, 4.8);
    ASSERT_EQ(buckets.size(), 240u);
    EXPECT_FLOAT_EQ(buckets[7], 1);
    EXPECT_NEAR(buckets[0], std::sqrt((0.09 + 0.16) / 2) / 0.8, 1e-6);
    EXPECT_FLOAT_EQ(buckets[239], buckets[0]);

    EXPECT_EQ(timelineWaveformLevels(evenly(std::vector<float>(500, 0.0f), 5), 5), std::vector<float>(240, 0.0f));

    // Sound for the first 3 s of a 4 s movie: the last quarter of the bars is silence.
    const std::vector<float> shortSound = timelineWaveformLevels(evenly(std::vector<float>(480, 0.5f), 3), 4);
    ASSERT_EQ(shortSound.size(), 240u);
    EXPECT_EQ(std::vector<float>(shortSound.begin(), shortSound.begin() + 180), std::vector<float>(180, 1.0f));
    EXPECT_EQ(std::vector<float>(shortSound.begin() + 180, shortSound.end()), std::vector<float>(60, 0.0f));
}

TEST_F(TimelineVisualsMovies, EveryMovieGetsItsRowAndItsWaveform) {
    // A one-second picture track to which `arguments` add or change something.
    const auto remade = [this](std::vector<std::string> arguments) {
        return [this, arguments](const std::filesystem::path& path) {
            const auto source = folder.path() / "source.mp4";
            makeTestMovie(source, {.seconds = 1});
            std::vector<std::string> all{"-i", source.string()};
            all.insert(all.end(), arguments.begin(), arguments.end());
            all.push_back(path.string());
            runFfmpeg(all);
        };
    };
    const auto made = [](TestMovie movie) {
        return [movie](const std::filesystem::path& path) { makeTestMovie(path, movie); };
    };
    const std::vector<std::string> sound{"-f", "lavfi", "-i", "sine=f=300", "-map", "0:v", "-map", "1:a",
                                         "-c:v", "copy", "-t", "1"};
    const auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        double seconds;
        int thumbnails;
        bool upright;  // taller than wide
        bool waveform;
    } cases[] = {
        {"sound.mp4", made({.seconds = 2, .tones = {{440, 44100}}}), 2, 14, false, true},
        {"silent.mp4", made({.seconds = 2}), 2, 14, false, false},
        {"short.mp4", made({.seconds = 0.3, .tones = {{440}}}), 0.3, 14, false, true},
        {"sound.mov", made({.seconds = 2, .tones = {{440}}}), 2, 14, false, true},
        {"tiny.mp4", made({.seconds = 1, .width = 16, .height = 16}), 1, 14, false, false},
        {"sound-only.mp4", made({.seconds = 2, .width = 0, .tones = {{440}}}), 2, 0, false, true},
        {"turned.mp4", remade({"-c", "copy", "-metadata:s:v:0", "rotate=90"}), 1, 14, true, false},
        {"six-channels.mp4", remade(with(sound, {"-c:a", "aac", "-ac", "6"})), 1, 14, false, true},
        {"float.mov", remade(with(sound, {"-c:a", "pcm_f32le"})), 1, 14, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.path() / c.name;
        c.make(path);
        const Visuals visuals = generate(path, c.seconds);
        EXPECT_EQ(visuals.made, c.thumbnails);
        ASSERT_EQ(int(visuals.thumbnails.size()), c.thumbnails);
        for (const QImage& image : visuals.thumbnails) {
            EXPECT_LE(image.width(), 240);
            EXPECT_LE(image.height(), 135);
            EXPECT_EQ(image.height() > image.width(), c.upright) << image.width() << "x" << image.height();
        }
        ASSERT_TRUE(visuals.waveform);
        EXPECT_EQ(!visuals.waveform->empty(), c.waveform);
        if (c.waveform) {
            EXPECT_FLOAT_EQ(*std::max_element(visuals.waveform->begin(), visuals.waveform->end()), 1);
        }
    }
}

TEST_F(TimelineVisualsMovies, TheWaveformKeepsEverySixtyFourthSampleOfTheTrackAtItsOwnRate) {
    for (const int rate : {48000, 22050}) {
        SCOPED_TRACE(rate);
        const auto path = folder.path() / ("tone-" + std::to_string(rate) + ".mp4");
        makeTestMovie(path, {.seconds = 4, .width = 0, .tones = {{440, rate}}});
        const std::vector<TimelineSoundValue> values = timelineWaveformValues(path);
        // AAC decodes 1024 samples at a time, 16 values each; the track is 4 s long.
        EXPECT_NEAR(double(values.size()), 4.0 * rate / 64, 20);
        // A tone at 1/8 of full scale: no value above it, and a steady level throughout; each value
        // 64 samples after the one before.
        for (const auto& value : values) EXPECT_LE(value.level, 0.13f);
        EXPECT_NEAR(values[100].seconds - values[99].seconds, 64.0 / rate, 1e-5);
        EXPECT_NEAR(values.back().seconds, 4.0, 0.05);
        const std::vector<float> levels = timelineWaveformLevels(values, 4);
        ASSERT_EQ(levels.size(), 240u);
        EXPECT_GT(*std::min_element(levels.begin() + 5, levels.end() - 5), 0.8f);
    }
}

// A take whose sound stops before its pictures (ffmpeg's -shortest keeps the pictures x264 still
// held): the waveform is silent past the sound's end, on the movie's own timeline.
TEST_F(TimelineVisualsMovies, TheWaveformIsSilentWhereTheSoundHasEnded) {
    const auto path = folder.path() / "short-sound.mp4";
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:d=4", "-f", "lavfi", "-i", sineSource({440}) + ":d=3",
               "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", path.string()});
    const Visuals visuals = generate(path, 4);
    ASSERT_TRUE(visuals.waveform);
    ASSERT_EQ(visuals.waveform->size(), 240u);
    const auto& bars = *visuals.waveform;
    EXPECT_GT(*std::min_element(bars.begin() + 5, bars.begin() + 170), 0.8f);
    EXPECT_EQ(*std::max_element(bars.begin() + 182, bars.end()), 0.0f);
}

TEST_F(TimelineVisualsMovies, AFrameThatCannotBeDecodedLeavesThirteenThumbnails) {
    // Every picture a key frame; the pictures from 13.3 s on are overwritten with zeros, so the
    // last thumbnail (at 13.5 s, any picture from 13 s to 14 s) has nothing to decode, while the one
    // before it (12.5 s) still finds the picture at 13 s.
    const auto path = folder.path() / "damaged.mp4";
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=10", "-t", "14", "-c:v", "libx264", "-g", "1",
               "-pix_fmt", "yuv420p", path.string()});
    std::istringstream packets(runFfprobe(path, {"-select_streams", "v", "-show_entries", "packet=pts_time,pos,size",
                                                 "-of", "csv=p=0"}));
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    int damaged = 0;
    for (std::string line; std::getline(packets, line);) {
        double pts = 0;
        long long size = 0, pos = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lld,%lld", &pts, &size, &pos), 3) << line;
        if (pts < 13.25) continue;
        file.seekp(pos);
        const std::string zeros(size_t(size), '\0');
        file.write(zeros.data(), size);
        ++damaged;
    }
    file.close();
    ASSERT_EQ(damaged, 7);

    const Visuals visuals = generate(path, 14);
    EXPECT_EQ(visuals.made, 13);
    EXPECT_EQ(visuals.thumbnails.size(), 13u);
}

TEST_F(TimelineVisualsMovies, WhatCannotBeReadGivesNothingAndNoError) {
    const auto empty = folder.path() / "empty.mp4";
    std::ofstream(empty).close();
    const auto whole = folder.path() / "whole.mp4";
    makeTestMovie(whole, {.seconds = 2, .tones = {{440}}});
    const auto truncated = folder.path() / "truncated.mp4";
    std::filesystem::copy_file(whole, truncated);
    std::filesystem::resize_file(truncated, std::filesystem::file_size(whole) / 2);
    const auto fifo = folder.path() / "fifo.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto folderPath = folder.path() / "folder.mp4";
    std::filesystem::create_directory(folderPath);
    // Names that look like FFmpeg's protocols are file names here, and these files do not exist.
    const std::filesystem::path names[] = {empty, truncated, fifo, folderPath, "/dev/zero", "http:x.mp4", "pipe:1"};
    for (const auto& path : names) {
        SCOPED_TRACE(path.string());
        const Visuals visuals = generate(path, 2);
        EXPECT_TRUE(visuals.thumbnails.empty());
        EXPECT_EQ(visuals.made, 0);
        ASSERT_TRUE(visuals.waveform);
        EXPECT_TRUE(visuals.waveform->empty());
    }
}

TEST_F(TimelineVisualsMovies, AnEightKMovieGetsSmallThumbnails) {
    const auto path = folder.path() / "8k.mp4";
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=7680x4320:rate=5", "-t", "0.2", "-c:v", "libx264", "-preset",
               "ultrafast", "-pix_fmt", "yuv420p", path.string()});
    const Visuals visuals = generate(path, 0.2);
    ASSERT_EQ(visuals.thumbnails.size(), 14u);
    EXPECT_EQ(visuals.thumbnails.front().size(), QSize(240, 135));
}

TEST_F(TimelineVisualsMovies, ResultsForAReceiverThatIsGoneAreDropped) {
    const auto path = folder.path() / "movie.mp4";
    makeTestMovie(path, {.seconds = 1, .tones = {{440}}});
    int delivered = 0;
    WorkerPool pool(2);
    {
        QObject editor;
        generateTimelineVisuals(path, 1, &editor,
                                {.thumbnail = [&](QImage) { ++delivered; },
                                 .thumbnailsFinished = [&](int) { ++delivered; },
                                 .waveform = [&](std::vector<float>) { ++delivered; }},
                                pool);
    }  // the editor closes before anything arrives
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

TEST_F(TimelineVisualsMovies, TheRowFillsFromKeyFramesFirstThenCloserPicturesReplaceTheFarOnes) {
    // Key frames every 2 s; the 14 times are 0.25 s, 0.75 s, … 6.75 s.
    const auto movie = folder.path() / "take.mp4";
    makeTestMovie(movie, {.seconds = 7, .recorderLayout = true});
    const std::vector<double> times = timelineThumbnailTimes(7);
    struct Handed {
        int place;
        double seconds;
    };
    std::vector<Handed> handed;
    const int made = timelineThumbnails(movie, 7, [&](int place, QImage image, double seconds) {
        EXPECT_FALSE(image.isNull());
        handed.push_back({place, seconds});
    });
    ASSERT_EQ(made, 14);
    ASSERT_GE(handed.size(), 14u);
    std::vector<int> replaced;
    for (size_t i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        // First the whole row, in order, each the key frame nearest its time.
        EXPECT_EQ(handed[i].place, int(i));
        const double nearestKey = 2 * std::round(times[i] / 2);
        EXPECT_NEAR(handed[i].seconds, std::min(nearestKey, 6.0), 1e-3);
        if (std::fabs(handed[i].seconds - times[i]) > TimelineVisualsLimits::kThumbnailToleranceSeconds)
            replaced.push_back(int(i));
    }
    // Then a closer picture for each place whose key frame was too far, and for no other.
    std::vector<int> again;
    for (size_t i = 14; i < handed.size(); ++i) {
        again.push_back(handed[i].place);
        EXPECT_LE(std::fabs(handed[i].seconds - times[size_t(handed[i].place)]),
                  TimelineVisualsLimits::kThumbnailToleranceSeconds + 1e-6);
    }
    EXPECT_EQ(again, replaced);
    EXPECT_FALSE(replaced.empty());
}
