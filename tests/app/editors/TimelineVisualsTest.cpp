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
    EXPECT_TRUE(timelineWaveformLevels(std::vector<float>(16, 0.5f)).empty());

    std::vector<float> seventeen(17, 0.25f);
    seventeen[3] = 0.5f;
    const std::vector<float> bars = timelineWaveformLevels(seventeen);
    ASSERT_EQ(bars.size(), 17u);  // one bar per value
    EXPECT_FLOAT_EQ(bars[3], 1);
    EXPECT_FLOAT_EQ(bars[0], 0.5f);

    // 240 buckets of 2: [0.3, 0.4] has the root mean square 0.3536; one value more is ignored.
    std::vector<float> values;
    for (int k = 0; k < 240; ++k) values.insert(values.end(), {k == 7 ? 0.8f : 0.3f, k == 7 ? 0.8f : 0.4f});
    values.push_back(1.0f);
    const std::vector<float> buckets = timelineWaveformLevels(values);
    ASSERT_EQ(buckets.size(), 240u);
    EXPECT_FLOAT_EQ(buckets[7], 1);
    EXPECT_NEAR(buckets[0], std::sqrt((0.09 + 0.16) / 2) / 0.8, 1e-6);
    EXPECT_FLOAT_EQ(buckets[239], buckets[0]);

    EXPECT_EQ(timelineWaveformLevels(std::vector<float>(500, 0.0f)), std::vector<float>(240, 0.0f));  // silence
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
        const std::vector<float> values = timelineWaveformValues(path);
        // AAC decodes 1024 samples at a time, 16 values each; the track is 4 s long.
        EXPECT_NEAR(double(values.size()), 4.0 * rate / 64, 20);
        // A tone at 1/8 of full scale: no value above it, and a steady level throughout.
        EXPECT_LE(*std::max_element(values.begin(), values.end()), 0.13f);
        const std::vector<float> levels = timelineWaveformLevels(values);
        ASSERT_EQ(levels.size(), 240u);
        EXPECT_GT(*std::min_element(levels.begin() + 5, levels.end() - 5), 0.8f);
    }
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
