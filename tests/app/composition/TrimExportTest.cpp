// The in-place trim's range export on movies made at run time: the cut keeps the ranges laid end to
// end with picture and sound, keeps the recording's container, and replaces only a regular file and
// only once it is complete.

#include "app/composition/TrimExport.h"

#include "app/composition/Composition.h"
#include "app/composition/Exporter.h"
#include "app/core/SharedUtilities.h"
#include "platform/media/MediaError.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "platform/system/Process.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sstream>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;
using brimlark::testing::fileBytes;

namespace {

TEST(TrimExport, KeptRangesAreLaidEndToEndWithPictureAndSound) {
    TemporaryFolder folder("brimlark-trim-export");
    for (const char* name : {"take.mp4", "take.mov"}) {
        SCOPED_TRACE(name);
        const auto movie = folder / name;
        brimlark::testing::makeTestMovie(movie, {.seconds = 4, .tones = {{440}}});
        exportKeptRanges(movie, {{0, 1}, {2.5, 3.5}});
        const platform::MovieFacts facts = platform::probeMovie(movie);
        ASSERT_TRUE(facts.durationSeconds);
        EXPECT_NEAR(*facts.durationSeconds, 2.0, 0.1);
        EXPECT_EQ(facts.videoTracks.size(), 1u);
        EXPECT_EQ(facts.audioTrackCount, 1);
        const std::string format = brimlark::testing::runFfprobe(movie, {"-show_entries", "format=format_name", "-of", "csv=p=0"});
        EXPECT_NE(format.find("mov"), std::string::npos) << format;
        const std::string brand = brimlark::testing::runFfprobe(movie, {"-show_entries", "format_tags=major_brand", "-of", "csv=p=0"});
        EXPECT_EQ(brand.substr(0, 2) == "qt", std::string(name) == "take.mov") << brand;
        // Nothing of the work is left beside it.
        EXPECT_EQ(folder.entries().size(), std::string(name) == "take.mp4" ? 1u : 2u);
    }
}

TEST(TrimExport, RangesAreWalkedAsGivenAndClippedToTheMovie) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto movie = folder / "take.mp4";
    brimlark::testing::makeTestMovie(movie, {.seconds = 2});
    const Composition composition = keptRangeComposition(movie, {{1.5, 9}, {0, 0.5}, {3, 4}, {0.8, 0.2}});
    ASSERT_EQ(composition.tracks().size(), 1u);  // no sound: no audio track
    const auto& segments = composition.tracks()[0].segments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_DOUBLE_EQ(segments[0].sourceStart.seconds(), 1.5);
    EXPECT_DOUBLE_EQ(segments[0].duration.seconds(), 0.5);
    EXPECT_DOUBLE_EQ(segments[1].sourceStart.seconds(), 0);
    EXPECT_DOUBLE_EQ(segments[1].insertTime.seconds(), 0.5);
}

TEST(TrimExport, OnlyARegularFileIsReplacedAndAFailureLeavesItWhole) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto movie = folder / "take.mp4";
    brimlark::testing::makeTestMovie(movie, {.seconds = 2});
    const std::string before = fileBytes(movie);

    EXPECT_THROW(exportKeptRanges(movie, {}), Error);               // nothing kept
    EXPECT_THROW(exportKeptRanges(movie, {{5, 6}}), Error);         // nothing of the movie kept
    std::filesystem::create_directory(folder / "folder.mp4");
    EXPECT_THROW(exportKeptRanges(folder / "folder.mp4", {{0, 1}}), Error);
    EXPECT_THROW(exportKeptRanges(folder / "missing.mp4", {{0, 1}}), Error);
    EXPECT_EQ(fileBytes(movie), before);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"folder.mp4", "take.mp4"}));
}

constexpr double kFrame = 1.0 / 30;

// The luma PSNR of two pictures of one size, in dB (99 for identical ones).
double psnr(const platform::StillPicture& a, const platform::StillPicture& b) {
    if (a.width != b.width || a.height != b.height || a.bgra.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i + 3 < a.bgra.size(); i += 4) {
        const auto luma = [](const std::vector<std::uint8_t>& p, size_t at) {
            return 0.114 * p[at] + 0.587 * p[at + 1] + 0.299 * p[at + 2];
        };
        const double d = luma(a.bgra, i) - luma(b.bgra, i);
        sum += d * d;
    }
    const double mse = sum / double(a.bgra.size() / 4);
    return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Which picture of the source, one frame around `sourceSeconds`, the cut shows at `cutSeconds`:
// -1, 0 or +1 frames off (the clearly best match). An encoded cut is tagged BT.709 where the fixture
// is not, so its colours differ a little from the source's: the match is relative, not absolute.
int frameOffset(const std::filesystem::path& cut, double cutSeconds, const std::filesystem::path& source,
                double sourceSeconds) {
    const auto shown = platform::frameAt(cut, cutSeconds + kFrame / 2);
    std::vector<std::pair<double, int>> scores;
    for (int offset : {-1, 0, 1})
        scores.emplace_back(psnr(shown, platform::frameAt(source, sourceSeconds + (offset + 0.5) * kFrame)), offset);
    std::sort(scores.rbegin(), scores.rend());
    EXPECT_GT(scores[0].first, 20) << "the cut's picture at " << cutSeconds << " s is like none of the source's";
    EXPECT_GT(scores[0].first - scores[1].first, 1.0) << "no clear match at " << cutSeconds << " s";
    return scores[0].second;
}

// Copies a movie without reordered frames (remaking the pictures from a start between key frames to
// the next key frame), encodes one with them; either way the ranges are laid end to end to the frame.
TEST(TrimExport, CutsAreFrameExactWhetherCopiedOrEncoded) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto recorder = folder / "recorder.mp4";
    const auto reordered = folder / "reordered.mp4";
    brimlark::testing::makeTestMovie(recorder, {.seconds = 10, .tones = {{440}}, .recorderLayout = true});
    brimlark::testing::makeTestMovie(reordered, {.seconds = 10, .tones = {{440}}});
    struct Case {
        const char* name;
        std::filesystem::path source;
        std::vector<KeptRange> kept;
        KeptRangeMethod method;
        double duration;
        std::vector<std::pair<double, double>> sameFrames;  // cut time, source time
    } cases[] = {
        {"end trim", recorder, {{0, 7.5}}, KeptRangeMethod::copy, 7.5, {{7.4, 7.4}}},
        {"middle cut on key frames", recorder, {{0, 2}, {4, 10}}, KeptRangeMethod::copy, 8, {{1.9, 1.9}, {2, 4}, {7, 9}}},
        {"middle cut off key frames", recorder, {{0, 2}, {4.3, 10}}, KeptRangeMethod::copy, 7.7, {{2, 4.3}, {6, 8.3}}},
        {"reordered frames", reordered, {{0, 2}, {4, 10}}, KeptRangeMethod::encode, 8, {{2, 4}}},
        {"start off the key frame", recorder, {{2.5, 6}}, KeptRangeMethod::copy, 3.5, {{0, 2.5}, {1.6, 4.1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = folder / "cut.mp4";
        std::filesystem::copy_file(c.source, cut, std::filesystem::copy_options::overwrite_existing);
        std::vector<double> progress;
        EXPECT_EQ(exportKeptRanges(cut, c.kept, [&](double share) { progress.push_back(share); }).method, c.method);
        const platform::MovieFacts facts = platform::probeMovie(cut);
        ASSERT_TRUE(facts.durationSeconds);
        EXPECT_NEAR(*facts.durationSeconds, c.duration, 1.5 * kFrame);
        EXPECT_EQ(facts.audioTrackCount, 1);
        for (const auto& [cutTime, sourceTime] : c.sameFrames)
            EXPECT_EQ(frameOffset(cut, cutTime, c.source, sourceTime), 0) << cutTime << " s of the cut";
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 1.0);
        std::filesystem::remove(cut);
        EXPECT_EQ(folder.entries().size(), 2u) << "nothing of the work is left";
    }
}

// A cut lasts what its ranges keep, as the side files are moved: a range between pictures keeps its
// own span, the picture shown at its start from there and the last cut short at its end, however
// short the range; and the sound lasts as long.
TEST(TrimExport, ACutLastsWhatItsRangesKeepToThePicture) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto recorder = folder / "recorder.mp4";
    const auto reordered = folder / "reordered.mp4";
    brimlark::testing::makeTestMovie(recorder, {.seconds = 6, .tones = {{440}}, .recorderLayout = true});
    brimlark::testing::makeTestMovie(reordered, {.seconds = 6, .tones = {{440}}});
    std::vector<KeptRange> slivers;  // 200 ranges of 10 ms, 2 s in all
    for (int k = 0; k < 200; ++k) slivers.emplace_back(k * 0.025, k * 0.025 + 0.01);
    struct Case {
        const char* name;
        std::vector<KeptRange> kept;
        bool newFile;      // written as a clip is
        int pictures;      // none: not counted
    } cases[] = {
        {"a clip between pictures", {{1.25, 3.75}}, true, 76},
        {"a trim between pictures", {{0.25, 1.75}, {2.25, 3.75}}, false, 92},
        {"ranges shorter than a picture", slivers, false, 0},
    };
    for (const auto& source : {recorder, reordered}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(source.filename().string() + ": " + c.name);
            const auto cut = folder / "cut.mp4";
            std::filesystem::remove(cut);
            if (!c.newFile) std::filesystem::copy_file(source, cut);
            const double asked = KeptRangeMap(c.kept).keptSeconds();
            const KeptRangeCut made = c.newFile ? exportKeptRangesToNewFile(source, c.kept, cut)
                                                : exportKeptRanges(cut, c.kept);
            EXPECT_NEAR(made.keptSeconds, asked, 1e-9);
            const platform::MovieFacts facts = platform::probeMovie(cut);
            ASSERT_EQ(facts.videoTracks.size(), 1u);
            ASSERT_EQ(facts.audioTracks.size(), 1u);
            EXPECT_NEAR(facts.videoTracks[0].durationSeconds.value_or(0), asked, kFrame + 1e-3);
            EXPECT_NEAR(facts.audioTracks[0].durationSeconds.value_or(0), asked, 0.01);
            if (c.pictures) {
                EXPECT_EQ(brimlark::testing::decodedPictureTimes(cut).size(), size_t(c.pictures));
            }
        }
    }
}

// Ordinary movies whose sound outlasts their pictures, or whose stamps begin after 0, are cut on one
// time line from their first instant, each track keeping what the ranges hold of it: copied as the
// recorder writes them, encoded with reordered pictures.
void cutMoviesWithSoundPastThePicturesOrALateStart(bool reordered) {
    TemporaryFolder folder("brimlark-trim-export");
    using brimlark::testing::UnevenMovie;
    const UnevenMovie soundLonger{5.8, 6}, soundMuchLonger{2, 6}, lateStart{6, 6, 2};
    struct Case {
        const char* name;
        UnevenMovie movie;
        std::vector<KeptRange> kept;
        double pictures, sound;                              // what the cut's tracks last
        std::vector<std::pair<double, double>> sameFrames;  // cut time, time of the movie
    } cases[] = {
        {"sound 0.2 s longer, to the end", soundLonger, {{1.5, 6}}, 4.3, 4.5, {{0, 1.5}, {4.2, 5.7}}},
        {"sound 0.2 s longer, two ranges", soundLonger, {{0, 1}, {3.3, 6}}, 3.5, 3.7, {{1, 3.3}}},
        {"sound 4 s longer, to the end", soundMuchLonger, {{1, 6}}, 1, 5, {{0.5, 1.5}}},
        {"sound 4 s longer, a range of sound alone", soundMuchLonger, {{0.5, 1}, {1.5, 3}, {4, 6}}, 1, 4, {{0.6, 1.6}}},
        {"starting at 2 s", lateStart, {{1, 5}}, 4, 4, {{0, 1}, {3.5, 4.5}}},
        {"starting at 2 s, two ranges", lateStart, {{0.5, 1.5}, {2.5, 5}}, 3.5, 3.5, {{0.5, 1}, {1.5, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One source for the cases of a movie.
        char name[64];
        std::snprintf(name, sizeof name, "%g-%g-%g%s.mp4", c.movie.pictures, c.movie.sound, c.movie.startsAt,
                      reordered ? "-reordered" : "");
        const auto source = folder / name;
        if (!std::filesystem::exists(source)) brimlark::testing::makeUnevenMovie(source, c.movie, reordered);
        const platform::MovieFacts before = platform::probeMovie(source);
        ASSERT_TRUE(before.durationSeconds);
        EXPECT_NEAR(*before.durationSeconds, std::max(c.movie.pictures, c.movie.sound), 0.03);
        EXPECT_NEAR(before.firstInstantSeconds, c.movie.startsAt, 0.03);
        const auto cut = folder / "cut.mp4";
        std::filesystem::copy_file(source, cut, std::filesystem::copy_options::overwrite_existing);
        KeptRangeCut made;
        try {
            made = exportKeptRanges(cut, c.kept);
        } catch (const Error& error) {
            ADD_FAILURE() << "not cut: " << error.message();
            continue;
        }
        EXPECT_EQ(made.method, reordered ? KeptRangeMethod::encode : KeptRangeMethod::copy) << made.encodedBecause;
        const platform::MovieFacts facts = platform::probeMovie(cut);
        ASSERT_EQ(facts.videoTracks.size(), 1u);
        ASSERT_EQ(facts.audioTracks.size(), 1u);
        EXPECT_NEAR(facts.videoTracks[0].durationSeconds.value_or(0), c.pictures, kFrame + 1e-3);
        EXPECT_NEAR(facts.audioTracks[0].durationSeconds.value_or(0), c.sound, 0.025);
        EXPECT_NEAR(facts.durationSeconds.value_or(0), std::max(c.pictures, c.sound), 0.025);
        EXPECT_NEAR(made.keptSeconds, std::max(c.pictures, c.sound), 1e-3);
        for (const auto& [cutTime, movieTime] : c.sameFrames)
            EXPECT_EQ(frameOffset(cut, cutTime, source, movieTime + before.firstInstantSeconds), 0)
                << cutTime << " s of the cut";
    }
}

TEST(TrimExport, CopiedCutsOfMoviesWithSoundPastThePicturesOrALateStartKeepTheirTimeLine) {
    cutMoviesWithSoundPastThePicturesOrALateStart(false);
}

TEST(TrimExport, EncodedCutsOfMoviesWithSoundPastThePicturesOrALateStartKeepTheirTimeLine) {
    cutMoviesWithSoundPastThePicturesOrALateStart(true);
}

// The packets of a movie's first video (or sound) track, each as the MD5 of its data (ffmpeg's
// framemd5 of a stream copy), in order.
std::vector<std::string> packetHashes(const std::filesystem::path& movie, const std::string& track = "0:v") {
    const auto run = platform::runProcess("ffmpeg", {"-nostdin", "-v", "error", "-i", movie.string(), "-map", track,
                                                     "-c", "copy", "-f", "framemd5", "-"});
    EXPECT_TRUE(run.succeeded()) << run.standardError;
    std::vector<std::string> hashes;
    std::istringstream lines(run.standardOutput);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') {
            // stream, dts, pts, duration, size, hash, and then any side data's
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 6; ++i) std::getline(fields >> std::ws, field, ',');
            hashes.push_back(field);
        }
    return hashes;
}

// What decoding the whole movie reports: nothing for a clean one.
std::string decodingComplaints(const std::filesystem::path& movie) {
    const auto run = platform::runProcess("ffmpeg", {"-nostdin", "-v", "error", "-i", movie.string(), "-f", "null", "-"});
    return run.succeeded() ? run.standardError : "ffmpeg failed: " + run.standardError;
}

// A middle cut between key frames copies every packet it can as it is and remakes only the pictures
// from the cut to the next key frame, so close to the source's that they are hard to tell apart, with
// the joins continuous and the whole decoding cleanly; cutting the cut again still does.
TEST(TrimExport, ACutBetweenKeyFramesCopiesAllButThePicturesUpToTheNextKeyFrame) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto source = folder / "recorder.mp4";
    brimlark::testing::makeTestMovie(source, {.seconds = 10, .tones = {{440}}, .recorderLayout = true});
    const auto movie = folder / "cut.mp4";
    std::filesystem::copy_file(source, movie);
    // Kept: frames 0–59, then 129 (4.3 s) onwards; 129–179 are remade up to the key frame at 6 s.
    const KeptRangeCut cut = exportKeptRanges(movie, {{0, 2}, {4.3, 10}});
    EXPECT_EQ(cut.method, KeptRangeMethod::copy);
    EXPECT_NEAR(cut.reencodedSeconds, 51 * kFrame, 1e-3);
    EXPECT_EQ(keptRangeMethodNote(cut), "copy: re-encoded 1.7 s");
    EXPECT_EQ(decodingComplaints(movie), "");
    const platform::MovieFacts facts = platform::probeMovie(movie);
    ASSERT_EQ(facts.videoTracks.size(), 1u);
    EXPECT_NEAR(facts.videoTracks.front().durationSeconds.value_or(0), 7.7, 0.5 * kFrame);
    EXPECT_EQ(facts.audioTrackCount, 1);

    const std::vector<std::string> before = packetHashes(source), after = packetHashes(movie);
    ASSERT_EQ(before.size(), 300u);
    ASSERT_EQ(after.size(), 60u + 171u) << "a picture lost or repeated at the join";
    for (size_t i = 0; i < 60; ++i) EXPECT_EQ(after[i], before[i]) << "copied picture " << i;
    for (size_t i = 111; i < after.size(); ++i) EXPECT_EQ(after[i], before[i + 69]) << "copied picture " << i;
    for (size_t i = 60; i < 111; ++i) EXPECT_NE(after[i], before[i + 69]) << "remade picture " << i;
    // The remade pictures, the first after the join included, against the source's.
    for (const int frame : {60, 61, 75, 90, 110}) {
        const double at = (frame + 0.5) * kFrame;
        EXPECT_GE(psnr(platform::frameAt(movie, at), platform::frameAt(source, at + 2.3)), 45) << "picture " << frame;
    }

    // A second cut of the cut, again between key frames: its remade pictures join those of the first.
    exportKeptRanges(movie, {{0, 1.5}, {2.1, 7.7}});
    EXPECT_EQ(decodingComplaints(movie), "");
    EXPECT_EQ(packetHashes(movie).size(), 45u + 168u);
    EXPECT_GE(psnr(platform::frameAt(movie, 1.5 + 0.5 * kFrame), platform::frameAt(source, 4.4 + 0.5 * kFrame)), 40);
}

// How like `expected` from `at` `heard` is from `heardAt`, over `count` samples: signal to difference, dB.
double soundSnr(const std::vector<float>& heard, size_t heardAt, const std::vector<float>& expected, size_t at,
                size_t count) {
    if (heardAt + count > heard.size() || at + count > expected.size()) return 0;
    double signal = 0, noise = 0;
    for (size_t i = 0; i < count; ++i) {
        const double x = expected[at + i], d = heard[heardAt + i] - x;
        signal += x * x;
        noise += d * d;
    }
    return noise <= 0 ? 999 : 10 * std::log10(signal / noise);
}

// The lag (-32…32 samples) at which 4096 samples of `heard` from `heardAt` best match `expected` from `at`.
int soundLag(const std::vector<float>& heard, size_t heardAt, const std::vector<float>& expected, size_t at) {
    std::pair<double, int> best{-1e300, 0};
    for (int lag = -32; lag <= 32; ++lag) {
        double sum = 0;
        for (size_t i = 0; i < 4096 && heardAt + i < heard.size(); ++i)
            if (const auto j = static_cast<std::ptrdiff_t>(at + i) + lag; j >= 0 && size_t(j) < expected.size())
                sum += double(heard[heardAt + i]) * expected[size_t(j)];
        best = std::max(best, std::pair{sum, lag});
    }
    return best.second;
}

// The most of `cut`'s packets that follow one another in `source` too, as they are.
size_t longestCopiedRun(const std::vector<std::string>& cut, const std::vector<std::string>& source) {
    size_t longest = 0;
    for (size_t i = 0; i < cut.size(); ++i)
        for (size_t j = 0; j < source.size(); ++j) {
            size_t n = 0;
            while (i + n < cut.size() && j + n < source.size() && cut[i + n] == source[j + n]) ++n;
            longest = std::max(longest, n);
        }
    return longest;
}

// Each kept range's sound is the source's decoded samples from its start to its end, to the
// sample, laid end to end: the longest range's packets copied as they are and the others' sound
// encoded again to meet them; a single range's is all copied, trimmed at both ends. Every cut falls
// inside a packet of the sound (1024 samples). FFmpeg (5.1) decodes the last packet whole, leaving
// the track's stated end to the player: up to a packet more is heard.
TEST(TrimExport, TheSoundOfEachRangeIsTheSourcesToTheSample) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto source = folder / "chirps.mp4";
    // Chirps unlike themselves at any lag in the first channel, another in the second.
    brimlark::testing::runFfmpeg(
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-f", "lavfi", "-i",
         "aevalsrc=0.25*sin(2*PI*(100*t+200*t*t))+0.2*sin(2*PI*(1500*t-50*t*t))+0.1*sin(2*PI*(3170*t+37*t*t))|"
         "0.3*sin(2*PI*(3000*t-100*t*t)):s=48000",
         "-t", "10", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "60", "-keyint_min", "60", "-sc_threshold", "0",
         "-bf", "0", "-c:a", "aac", source.string()});
    const std::vector<float> original = brimlark::testing::firstChannelSamples(source);
    const std::vector<std::string> originalPackets = packetHashes(source, "0:a");
    constexpr double kRate = 48000;
    struct Case {
        const char* name;
        std::vector<KeptRange> kept;
    } cases[] = {
        {"three ranges, the middle one longest", {{0.5, 2.3}, {4.3, 8.1}, {8.6, 9.7}}},
        {"two ranges, the first one longest", {{0.2, 6.2}, {7.4, 9.9}}},
        {"the movie's start, then its middle", {{0, 1.1}, {4.3, 8.1}}},
        {"one range", {{1.1, 8.6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = folder / "cut.mp4";
        std::filesystem::copy_file(source, movie, std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(keptRangeMethodNote(exportKeptRanges(movie, c.kept)).find("sound"), std::string::npos);
        long long total = 0, longest = 0;
        for (const auto& [start, end] : c.kept) {
            total += std::llround(end * kRate) - std::llround(start * kRate);
            longest = std::max(longest, std::llround(end * kRate) - std::llround(start * kRate));
        }
        EXPECT_EQ(brimlark::testing::runFfprobe(movie, {"-select_streams", "a", "-show_entries",
                                                        "stream=start_pts,duration_ts", "-of", "csv=p=0"}),
                  "0," + std::to_string(total) + "\n")
            << "the samples the sound track says it holds";
        const std::vector<float> heard = brimlark::testing::firstChannelSamples(movie);
        EXPECT_GE(heard.size(), size_t(total));
        EXPECT_LT(heard.size(), size_t(total) + 1024);
        size_t at = 0;
        for (const auto& [start, end] : c.kept) {
            const auto from = size_t(std::llround(start * kRate)), count = size_t(std::llround(end * kRate)) - from;
            SCOPED_TRACE(start);
            EXPECT_EQ(soundLag(heard, at + 2048, original, from + 2048), 0);
            EXPECT_GE(soundSnr(heard, at + 2048, original, from + 2048, count - 4096), 20) << "away from the joins";
            EXPECT_GE(soundSnr(heard, at, original, from, 2048), 15) << "just after the join";
            if (c.kept.size() == 1) {
                EXPECT_GE(soundSnr(heard, at, original, from, count), 60) << "copied, both ends";
            }
            at += count;
        }
        const std::vector<std::string> packets = packetHashes(movie, "0:a");
        const size_t copied = longestCopiedRun(packets, originalPackets);
        if (c.kept.size() == 1) {
            EXPECT_EQ(copied, packets.size()) << "no sound encoded again";
        } else {
            EXPECT_GE(copied, size_t(longest / 1024 - 4)) << "the longest range's packets copied";
        }
    }

    // A sound the encoder cannot continue (AAC Main) is copied packet by packet, and the cut says so.
    const auto main = folder / "main.mp4";
    brimlark::testing::runFfmpeg({"-i", source.string(), "-c:v", "copy", "-c:a", "aac", "-profile:a", "aac_main",
                                  main.string()});
    EXPECT_EQ(keptRangeMethodNote(exportKeptRanges(main, {{0, 1}, {2.5, 4}})),
              "copy: re-encoded 1.5 s, sound copied by packet: its sound is not AAC-LC");
}

// The avcC box of a movie: its H.264 decoder configuration, parameter sets included.
std::string avcConfiguration(const std::filesystem::path& movie) {
    const std::string bytes = fileBytes(movie);
    const size_t at = bytes.find("avcC");
    if (at == std::string::npos || at < 4) return {};
    const auto size = size_t(std::uint8_t(bytes[at - 4])) << 24 | size_t(std::uint8_t(bytes[at - 3])) << 16 |
                      size_t(std::uint8_t(bytes[at - 2])) << 8 | size_t(std::uint8_t(bytes[at - 1]));
    return bytes.substr(at - 4, size);
}

// A recording as the recorder writes it (our writer on the frame grid at a bit rate): the remade
// pictures come out with its own parameter sets, so its decoder configuration stays as it was.
TEST(TrimExport, TheRemadePicturesOfARecordingHaveItsOwnParameterSets) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto pictures = folder / "pictures.mp4";
    brimlark::testing::makeTestMovie(pictures, {.seconds = 5, .tones = {{440}}});
    const auto recording = folder / "recording.mp4";
    {
        platform::MovieReader reader({.path = pictures,
                                      .video = platform::PixelFormat::i420,
                                      .audio = platform::AudioOutputFormat{48000, 2}});
        platform::MovieWriter writer({.path = recording.string(), .width = 320, .height = 240,
                                      .videoBitRate = 1000000, .audioTrackCount = 1,
                                      .whenFull = platform::QueueFullPolicy::wait});
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(0);
        while (auto sample = reader.next()) {
            if (sample->kind == platform::MovieSample::Kind::video) writer.appendVideo(std::move(sample->video));
            if (sample->kind == platform::MovieSample::Kind::audio) writer.appendAudio(0, sample->audio);
        }
        std::promise<void> finished;
        writer.finishWriting([&] { finished.set_value(); });
        finished.get_future().wait();
        ASSERT_EQ(writer.status(), platform::MovieWriterStatus::completed);
    }
    const std::string before = avcConfiguration(recording);
    ASSERT_FALSE(before.empty());
    // Frames 75–119 remade, up to the key frame at 4 s.
    const KeptRangeCut cut = exportKeptRanges(recording, {{0, 1}, {2.5, 5}});
    EXPECT_EQ(keptRangeMethodNote(cut), "copy: re-encoded 1.5 s");
    EXPECT_EQ(avcConfiguration(recording), before);
    EXPECT_EQ(decodingComplaints(recording), "");
    EXPECT_EQ(packetHashes(recording).size(), 30u + 75u);
}

// A recording whose pictures cannot be remade to sit between its own is encoded whole, and says why.
TEST(TrimExport, ARecordingThatCannotBeJoinedIsEncodedAndSaysWhy) {
    TemporaryFolder folder("brimlark-trim-export");
    struct Case {
        const char* name;
        std::vector<std::string> video;  // ffmpeg's options for the picture
        const char* because;
    } cases[] = {
        {"reordered frames", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "2", "-g", "30"}, "B-frames"},
        {"4:4:4 pictures", {"-c:v", "libx264", "-pix_fmt", "yuv444p", "-bf", "0", "-g", "30"}, "4:2:0"},
        {"MPEG-4 Part 2", {"-c:v", "mpeg4", "-bf", "0", "-g", "30", "-q:v", "3"}, "not H.264"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = folder / "take.mp4";
        std::vector<std::string> arguments = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-t", "3"};
        arguments.insert(arguments.end(), c.video.begin(), c.video.end());
        arguments.push_back(movie.string());
        brimlark::testing::runFfmpeg(arguments);
        const KeptRangeCut cut = exportKeptRanges(movie, {{0, 1}, {1.5, 3}});
        EXPECT_EQ(cut.method, KeptRangeMethod::encode);
        EXPECT_NE(keptRangeMethodNote(cut).find(std::string("re-encode: ") + "its "), std::string::npos)
            << keptRangeMethodNote(cut);
        EXPECT_NE(cut.encodedBecause.find(c.because), std::string::npos) << cut.encodedBecause;
        EXPECT_NEAR(platform::probeMovie(movie).durationSeconds.value_or(0), 2.5, 1.5 * kFrame);
    }
}

// The container follows the name, in any case; sound and rotation follow the source's first tracks.
TEST(TrimExport, ContainerSoundAndRotationFollowTheRecording) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto plain = folder / "plain.mp4";
    brimlark::testing::makeTestMovie(plain, {.seconds = 4, .tones = {{440, 48000}, {1000, 44100}}, .recorderLayout = true});
    const auto silent = folder / "silent.mp4";
    brimlark::testing::makeTestMovie(silent, {.seconds = 4, .recorderLayout = true});
    const auto rotated = folder / "rotated.mp4";
    brimlark::testing::runFfmpeg({"-i", plain.string(), "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90",
                                  rotated.string()});
    struct Case {
        std::filesystem::path source;
        const char* name;
        std::vector<KeptRange> kept;
        bool quickTime;
        int audioTracks;
    } cases[] = {
        {plain, "Take.MOV", {{0, 2}}, true, 1},        {plain, "take.m4v", {{0, 2}}, false, 1},
        {plain, "take.mp4", {{0, 1}, {2.5, 3.5}}, false, 1}, {plain, "take", {{0, 2}}, false, 1},
        {silent, "silent.mov", {{0, 2}}, true, 0},     {silent, "silent.mp4", {{0.5, 2}}, false, 0},
        {rotated, "upright.mp4", {{0, 2}}, false, 1},  {rotated, "upright.mov", {{0.5, 2}}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = folder / "work" / c.name;
        std::filesystem::create_directories(movie.parent_path());
        std::filesystem::copy_file(c.source, movie);
        const KeptRangeMethod method = exportKeptRanges(movie, c.kept).method;
        const platform::MovieFacts facts = platform::probeMovie(movie);
        ASSERT_EQ(facts.videoTracks.size(), 1u);
        EXPECT_EQ(facts.audioTrackCount, c.audioTracks);
        const auto source = platform::probeMovie(c.source).videoTracks.front();
        // Copied, the rotation stays the track's; encoded, the pictures are upright.
        EXPECT_EQ(facts.videoTracks.front().uprightWidth(), source.uprightWidth());
        if (c.source == rotated) {
            EXPECT_NE(source.rotationDegrees, 0);
        }
        EXPECT_EQ(facts.videoTracks.front().rotationDegrees, method == KeptRangeMethod::copy ? source.rotationDegrees : 0);
        if (c.audioTracks > 0 && method == KeptRangeMethod::copy) {
            const std::string rate = brimlark::testing::runFfprobe(
                movie, {"-select_streams", "a", "-show_entries", "stream=sample_rate", "-of", "csv=p=0"});
            EXPECT_EQ(rate.substr(0, 5), "48000") << "the first sound track";
        }
        const std::string brand =
            brimlark::testing::runFfprobe(movie, {"-show_entries", "format_tags=major_brand", "-of", "csv=p=0"});
        EXPECT_EQ(brand.substr(0, 2) == "qt", c.quickTime) << brand;
        EXPECT_EQ(folder.entries(movie.parent_path()), std::vector<std::string>{c.name});
        std::filesystem::remove_all(movie.parent_path());
    }
}

// A trim replaces the recording, so it keeps its sound's channels: a 5.1 movie's centre and rear stay
// where they were, whether the cut is copied or encoded (its pictures stored out of order).
TEST(TrimExport, ATrimKeepsTheRecordingsChannels) {
    TemporaryFolder folder("brimlark-trim-export");
    // A beep in the centre alone at 1 s, in the rear pair alone at 9 s (5.1: FL FR FC LFE BL BR).
    const std::string centre = "0.5*sin(2*PI*1000*t)*between(t,1,1.1)", rear = "0.5*sin(2*PI*1000*t)*between(t,9,9.1)";
    for (const bool reordered : {false, true}) {
        SCOPED_TRACE(reordered ? "encoded" : "copied");
        const auto movie = folder / "surround.mp4";
        brimlark::testing::runFfmpeg(
            {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30", "-f", "lavfi", "-i",
             "aevalsrc='0|0|" + centre + "|0|" + rear + "|" + rear + "':c=5.1:s=48000", "-t", "12", "-c:v", "libx264",
             "-pix_fmt", "yuv420p", "-g", "60", "-bf", reordered ? "2" : "0", "-c:a", "aac", movie.string()});
        const KeptRangeCut cut = exportKeptRanges(movie, {{0, 4}, {8, 12}});
        EXPECT_EQ(cut.method, reordered ? KeptRangeMethod::encode : KeptRangeMethod::copy);
        EXPECT_EQ(brimlark::testing::runFfprobe(movie, {"-select_streams", "a", "-show_entries",
                                                        "stream=channels,channel_layout", "-of", "csv=p=0"}),
                  "6,5.1\n");
        // The loudest sample of each channel around the centre's beep (1 s) and the rear's (9 s, 5 s of the cut).
        const auto loudest = [&](int channel, double at) {
            const std::vector<float> samples = brimlark::testing::channelSamples(movie, channel, 48000);
            float most = 0;
            for (size_t i = size_t((at - 0.05) * 48000); i < size_t((at + 0.15) * 48000) && i < samples.size(); ++i)
                most = std::max(most, std::abs(samples[i]));
            return most;
        };
        for (int channel = 0; channel < 6; ++channel) {
            SCOPED_TRACE(channel);
            EXPECT_EQ(loudest(channel, 1) > 0.25f, channel == 2) << "the centre's beep";
            EXPECT_EQ(loudest(channel, 5) > 0.25f, channel >= 4) << "the rear's beep";
        }
    }
}

// Corrupts the AAC configuration of the first sound track (object type 8, which no decoder takes).
void spoilSound(const std::filesystem::path& movie) {
    std::string data = fileBytes(movie);
    const auto esds = data.find("esds");
    ASSERT_NE(esds, std::string::npos);
    const auto config = data.find(std::string("\x11\x88", 2), esds);
    ASSERT_NE(config, std::string::npos);
    data[config] = '\x41';
    std::ofstream(movie, std::ios::binary | std::ios::trunc) << data;
}

// A cut that cannot be made, or is stopped, leaves the recording byte for byte and nothing beside it.
TEST(TrimExport, AFailureOrCancelLeavesTheRecordingWholeAndNoTemporary) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto movie = folder / "take.mp4";
    brimlark::testing::makeTestMovie(movie, {.seconds = 4, .tones = {{440}}, .recorderLayout = true});
    const auto noSound = folder / "spoilt.mp4";
    std::filesystem::copy_file(movie, noSound);
    spoilSound(noSound);
    const auto noVideo = folder / "voice.mp4";
    brimlark::testing::makeTestMovie(noVideo, {.seconds = 2, .width = 0, .tones = {{440}}});
    const std::vector<std::string> entries = folder.entries();

    struct Case {
        const char* name;
        std::filesystem::path movie;
        std::vector<KeptRange> kept;
        int stopAfterReports;  // -1: never stopped
        std::string message;   // part of the error's
    } cases[] = {
        {"undecodable sound, end trim", noSound, {{0, 2}}, -1, ""},
        {"undecodable sound, middle cut", noSound, {{0, 1}, {2.5, 4}}, -1, ""},
        {"no video", noVideo, {{0, 1}}, -1, "This file has no picture, so it can't be cut as a movie."},
        {"cancelled copy", movie, {{0, 2}}, 3, "cancelled"},
        {"cancelled copy with pictures remade", movie, {{0, 1}, {2.5, 4}}, 3, "cancelled"},
        {"cancelled before the start", movie, {{0, 2}}, 0, "cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = fileBytes(c.movie);
        std::stop_source stop;
        if (c.stopAfterReports == 0) stop.request_stop();
        int reports = 0;
        try {
            exportKeptRanges(
                c.movie, c.kept, [&](double) {
                    if (++reports == c.stopAfterReports) stop.request_stop();
                },
                stop.get_token());
            ADD_FAILURE() << "the cut succeeded";
        } catch (const Error& error) {
            EXPECT_NE(error.message().find(c.message), std::string::npos) << error.message();
        }
        EXPECT_EQ(fileBytes(c.movie), before);
        EXPECT_EQ(folder.entries(), entries);
    }

    if (::geteuid() != 0) {  // root writes anywhere
        ::chmod(folder.path().c_str(), 0555);
        EXPECT_THROW(exportKeptRanges(movie, {{0, 2}}), Error);
        ::chmod(folder.path().c_str(), 0755);
        EXPECT_EQ(folder.entries(), entries);
    }
}

// A link as the recording is replaced by the cut; the file it named stays as it was. The mode stays,
// and a leftover of a killed cut in the folder goes, while another's file of that form stays.
TEST(TrimExport, ALinkIsReplacedNeverWrittenThroughAndTheModeStays) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto original = folder / "elsewhere" / "original.mp4";
    std::filesystem::create_directories(original.parent_path());
    brimlark::testing::makeTestMovie(original, {.seconds = 3, .recorderLayout = true});
    const std::string before = fileBytes(original);
    const auto link = folder / "http: it's \"a\" take.mp4";
    std::filesystem::create_symlink(original, link);
    exportKeptRanges(link, {{0, 2}});
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_NEAR(platform::probeMovie(link).durationSeconds.value_or(0), 2, 1.5 * kFrame);
    EXPECT_EQ(fileBytes(original), before);

    ::chmod(link.c_str(), 0640);
    const auto leftover = folder / ".brimlark-edit-0F8FAD5B-D9CB-469F-A165-70867728950E.mp4";
    std::ofstream(leftover) << "half a movie";
    const struct timespec old[2] = {{0, 0}, {0, 0}};
    ::utimensat(AT_FDCWD, leftover.c_str(), old, 0);
    exportKeptRanges(link, {{0, 1}});
    struct stat facts {};
    ASSERT_EQ(::stat(link.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0640u);
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"elsewhere", link.filename().string()}));
}

// A fast-start movie of `seconds` whose file was cut to half after its index was written, as a copy
// interrupted or a disk filled up leaves one: the index lists pictures the file no longer holds.
std::filesystem::path makeCutShortMovie(const TemporaryFolder& folder, const std::string& name, int seconds,
                                        int bFrames = 0) {
    const auto whole = folder / ("whole-" + name);
    brimlark::testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-f", "lavfi", "-i",
                                  brimlark::testing::sineSource({440}), "-t", std::to_string(seconds), "-c:v",
                                  "libx264", "-g", "60", "-bf", std::to_string(bFrames), "-c:a", "aac", "-movflags",
                                  "+faststart", whole.string()});
    const auto cut = folder / name;
    std::filesystem::rename(whole, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    return cut;
}

// A recording whose file ends early is cut to what it holds, copied or encoded, and says so; no picture
// stands in for the missing ones. Other exports of it fail rather than freeze its last picture.
TEST(TrimExport, ARecordingThatEndsEarlyIsCutToWhatItHoldsAndSaysSo) {
    TemporaryFolder folder("brimlark-trim-export");
    const auto source = makeCutShortMovie(folder, "short.mp4", 8);
    const auto claimed = platform::probeMovie(source);
    ASSERT_NEAR(claimed.durationSeconds.value_or(0), 8, 0.1) << "the index still gives the whole length";
    ASSERT_EQ(claimed.videoTracks.size(), 1u);
    ASSERT_TRUE(claimed.videoTracks[0].picturesEndSeconds);
    const double stops = *claimed.videoTracks[0].picturesEndSeconds;
    ASSERT_GT(stops, 2.5);
    ASSERT_LT(stops, 6.0);

    // The same cut short with reordered frames, which are never copied.
    const auto reordered = makeCutShortMovie(folder, "reordered.mp4", 8, 2);
    const double reorderedStops = platform::probeMovie(reordered).videoTracks.at(0).picturesEndSeconds.value_or(0);
    ASSERT_GT(reorderedStops, 2.5);
    ASSERT_LT(reorderedStops, 7.0);

    struct Case {
        const char* name;
        std::filesystem::path source;
        std::vector<KeptRange> kept;
        KeptRangeMethod method;
        double kept_;  // seconds that exist
    } cases[] = {
        {"copied", source, {{0, 7.5}}, KeptRangeMethod::copy, stops},
        {"copied between key frames", source, {{0, 1}, {2.5, 7.5}}, KeptRangeMethod::copy, 1 + stops - 2.5},
        {"encoded", reordered, {{0, 1}, {2.5, 7.5}}, KeptRangeMethod::encode, 1 + reorderedStops - 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = folder / "take.mp4";
        std::filesystem::copy_file(c.source, movie, std::filesystem::copy_options::overwrite_existing);
        const KeptRangeCut cut = exportKeptRanges(movie, c.kept);
        EXPECT_EQ(cut.method, c.method);
        ASSERT_TRUE(cut.recordingEndsAtSeconds);
        EXPECT_DOUBLE_EQ(*cut.recordingEndsAtSeconds, c.source == source ? stops : reorderedStops);
        EXPECT_NEAR(cut.keptSeconds, c.kept_, 1e-6);
        EXPECT_NEAR(cut.askedSeconds, c.kept.size() == 1 ? 7.5 : 6.0, 1e-6);
        const std::string note = endedEarlyNote(cut);
        EXPECT_NE(note.find("ends early"), std::string::npos) << note;
        const auto facts = platform::probeMovie(movie);
        ASSERT_EQ(facts.videoTracks.size(), 1u);
        EXPECT_FALSE(facts.videoTracks[0].picturesEndSeconds);
        EXPECT_NEAR(facts.videoTracks[0].durationSeconds.value_or(0), c.kept_, 1.5 * kFrame);
        // The cut's last picture is the source's picture there, not an earlier one held.
        const double last = c.kept_ - 2 * kFrame;
        EXPECT_EQ(frameOffset(movie, last, c.source, c.kept.size() == 1 ? last : last - 1 + 2.5), 0);
    }

    // The whole movie exported as it claims to be: refused where its pictures stop.
    CompositionExport request;
    const auto video = request.composition.addTrack(MediaKind::video);
    request.composition.insert(video, {source, 0, *mediaTime(0), *mediaTime(8), *mediaTime(0)});
    request.target = folder / "export.mp4";
    try {
        Exporter::exportComposition(request);
        ADD_FAILURE() << "the export froze the last picture";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), platform::mediaEndsEarly) << error.message();
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "export.mp4"));
}

} // namespace
