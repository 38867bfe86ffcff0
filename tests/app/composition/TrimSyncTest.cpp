// Sound and picture of a cut stay in step: movies with a white picture and a beep starting together
// each second are cut between pictures, copied or encoded, and every flash of the cut still has its
// beep where the source has it.

#include "app/composition/Composition.h"
#include "app/composition/Exporter.h"
#include "app/composition/TrimExport.h"
#include "platform/media/MovieProbe.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {

// Most a beep may move against its flash, seconds.
constexpr double kInStep = 0.005;

struct Flash {
    double at;      // seconds
    double offset;  // to the nearest sound onset (onset less flash), seconds
};

std::vector<Flash> flashesOf(const std::filesystem::path& movie) {
    const std::vector<double> onsets = brimlark::testing::soundOnsets(movie);
    std::vector<Flash> flashes;
    for (const double flash : brimlark::testing::flashTimes(movie)) {
        const auto nearest = std::min_element(onsets.begin(), onsets.end(), [&](double a, double b) {
            return std::abs(a - flash) < std::abs(b - flash);
        });
        flashes.push_back({flash, nearest == onsets.end() ? INFINITY : *nearest - flash});
    }
    return flashes;
}

// Where a movie's first video and first audio track end on its time line, seconds.
std::pair<double, double> trackEnds(const std::filesystem::path& movie) {
    const platform::MovieFacts facts = platform::probeMovie(movie);
    if (facts.videoTracks.size() != 1 || facts.audioTracks.size() != 1) return {NAN, NAN};
    const auto end = [](double start, std::optional<double> duration) { return start + duration.value_or(NAN); };
    return {end(facts.videoTracks[0].startSeconds, facts.videoTracks[0].durationSeconds),
            end(facts.audioTracks[0].startSeconds, facts.audioTracks[0].durationSeconds)};
}

// Checks that `cut` holds the flashes of `source` shown in `kept` (the picture shown at a range's start
// among them; none near a range's end), in order, each with its beep as far from it as in the source
// (as in `sync` instead, a movie of the same flashes, where the source's sound cannot be timed by
// counting its samples), the first one of the cut too; and that each of its tracks lasts what the
// ranges keep of it, from each range's start, to a picture.
void expectInStep(const std::filesystem::path& cut, const std::filesystem::path& source,
                  const std::vector<KeptRange>& kept, const std::filesystem::path& sync = {}) {
    const std::vector<double> pictures = brimlark::testing::decodedPictureTimes(source);
    ASSERT_GE(pictures.size(), 2u);
    const double picture = pictures[1] - pictures[0];
    std::vector<Flash> sourceFlashes = flashesOf(source);
    if (!sync.empty()) {
        const std::vector<Flash> synced = flashesOf(sync);
        ASSERT_EQ(synced.size(), sourceFlashes.size());
        for (size_t i = 0; i < synced.size(); ++i) sourceFlashes[i].offset = synced[i].offset;
    }
    const auto [picturesEnd, soundEnd] = trackEnds(source);
    std::vector<Flash> expected;  // the source's flashes kept
    double insertAt = 0, keptPictures = 0, keptSound = 0;
    for (const auto& [start, end] : kept) {
        const auto after = std::upper_bound(pictures.begin(), pictures.end(), start + 1e-6);
        const double shown = after == pictures.begin() ? start : *(after - 1);
        for (const Flash& flash : sourceFlashes)
            if (flash.at >= shown && flash.at < end) expected.push_back(flash);
        if (picturesEnd > start) keptPictures = insertAt + std::min(end - start, picturesEnd - start);
        if (soundEnd > start) keptSound = insertAt + std::min(end - start, soundEnd - start);
        insertAt += end - start;
    }
    const std::vector<Flash> flashes = flashesOf(cut);
    std::string times;
    for (const Flash& flash : flashes) times += " " + std::to_string(flash.at);
    ASSERT_EQ(flashes.size(), expected.size()) << "flashes lost or added; the cut's at" << times;
    for (size_t i = 0; i < flashes.size(); ++i)
        EXPECT_NEAR(flashes[i].offset, expected[i].offset, kInStep)
            << "the flash at " << flashes[i].at << " s (" << expected[i].at << " s in the source) has its beep "
            << flashes[i].offset * 1000 << " ms from it, in the source " << expected[i].offset * 1000 << " ms";
    const auto [cutPictures, cutSound] = trackEnds(cut);
    EXPECT_NEAR(cutPictures, keptPictures, picture + 1e-3) << "where the pictures end";
    EXPECT_NEAR(cutSound, keptSound, picture + 1e-3) << "where the sound ends";
}

using brimlark::testing::FlashMovie;

// Ranges starting between pictures: a picture begun before the start shows from the start, its sound
// with it, whether the cut is copied or encoded, at 30, 23.976 or 59.94 fps or a rate that varies, in
// the first range and the ranges after it, however many; a beep at the cut's first instant is whole
// from there; sound that outlasts the pictures is kept to its end; and a fragmented movie whose
// pictures begin a little into its time line keeps them there.
TEST(TrimSync, ACutBetweenPicturesKeepsEveryBeepOnItsFlash) {
    TemporaryFolder folder("brimlark-trim-sync");
    struct Case {
        const char* name;
        FlashMovie movie;
        std::vector<KeptRange> kept;
        KeptRangeMethod method;
    } cases[] = {
        {"varying rate, B-frames, from between 5 fps pictures", {.varyingRate = true}, {{8.9, 10.5}},
         KeptRangeMethod::encode},
        {"varying rate, B-frames, three quarters into a picture", {.varyingRate = true}, {{8.95, 10.5}},
         KeptRangeMethod::encode},
        {"varying rate, B-frames, from a flash", {.varyingRate = true}, {{9, 10.5}}, KeptRangeMethod::encode},
        {"30 fps, B-frames", {}, {{1.017, 3.333}}, KeptRangeMethod::encode},
        {"23.976 fps, B-frames", {.frameRate = "24000/1001"}, {{1, 5}}, KeptRangeMethod::encode},
        {"30 fps, B-frames, two ranges", {}, {{1.017, 3.333}, {5.45, 8.5}}, KeptRangeMethod::encode},
        {"varying rate, B-frames, two ranges", {.varyingRate = true}, {{2.017, 4.5}, {8.95, 10.5}},
         KeptRangeMethod::encode},
        {"30 fps, B-frames, three ranges, the last from a flash", {}, {{0.5, 1.2}, {3.3, 4.7}, {6, 9}},
         KeptRangeMethod::encode},
        {"23.976 fps, B-frames, three ranges", {.frameRate = "24000/1001"}, {{0.5, 1.2}, {3.3, 4.7}, {6, 9}},
         KeptRangeMethod::encode},
        {"23.976 fps, B-frames, five ranges of 0.7 s",
         {.frameRate = "24000/1001"},
         {{0.2, 0.9}, {2.1, 2.8}, {4.3, 5}, {6.6, 7.3}, {8.9, 9.6}},
         KeptRangeMethod::encode},
        {"59.94 fps, B-frames, three ranges", {.frameRate = "60000/1001"}, {{0.5, 1.2}, {3.3, 4.7}, {6, 9}},
         KeptRangeMethod::encode},
        {"varying rate, B-frames, sound past the pictures, three ranges to the end",
         {.varyingRate = true, .pictureSeconds = 11.5},
         {{0.5, 2.5}, {4.05, 6}, {8.95, 12}},
         KeptRangeMethod::encode},
        {"fragmented, B-frames, from the start", {.fragmented = true}, {{0, 1}}, KeptRangeMethod::encode},
        {"fragmented, B-frames, three ranges", {.fragmented = true}, {{0, 1.5}, {3.3, 4.7}, {6, 9}},
         KeptRangeMethod::encode},
        {"30 fps copied, two ranges", {.reordered = false}, {{1.017, 3.333}, {5.45, 8.5}}, KeptRangeMethod::copy},
        {"varying rate copied, two ranges", {.varyingRate = true, .reordered = false}, {{2.017, 4.5}, {8.95, 10.5}},
         KeptRangeMethod::copy},
        {"varying rate copied, sound past the pictures, to the end",
         {.varyingRate = true, .reordered = false, .pictureSeconds = 11.5},
         {{8.95, 12}},
         KeptRangeMethod::copy},
    };
    std::map<std::string, std::filesystem::path> sources;  // one fixture per kind of movie
    const auto fixture = [&](const FlashMovie& movie) {
        const std::string kind = movie.frameRate + (movie.varyingRate ? "-varying" : "") +
                                 (movie.reordered ? "-reordered" : "") + "-" + std::to_string(movie.pictureSeconds) +
                                 (movie.fragmented ? "-fragmented" : "");
        if (!sources.count(kind)) {
            sources[kind] = folder / ("flashes" + std::to_string(sources.size()) + ".mp4");
            brimlark::testing::makeFlashMovie(sources[kind], movie);
        }
        return sources[kind];
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = fixture(c.movie);
        FlashMovie whole = c.movie;
        whole.fragmented = false;
        const auto cut = folder / "cut.mp4";
        std::filesystem::copy_file(source, cut, std::filesystem::copy_options::overwrite_existing);
        try {
            EXPECT_EQ(exportKeptRanges(cut, c.kept).method, c.method);
        } catch (const Error& error) {
            ADD_FAILURE() << "refused: " << error.message();
            continue;
        }
        expectInStep(cut, source, c.kept, c.movie.fragmented ? fixture(whole) : std::filesystem::path());
    }
}

// Any export of a movie's ranges shown as they are (a camera movie's recut is one) moves pictures
// as it moves their sound, a segment starting between pictures too.
TEST(TrimSync, AnExportOfRangesBetweenPicturesKeepsEveryBeepOnItsFlash) {
    TemporaryFolder folder("brimlark-trim-sync");
    const auto source = folder / "flashes.mp4";
    brimlark::testing::makeFlashMovie(source, {});
    const std::vector<KeptRange> kept = {{1.05, 3.5}, {5.45, 8.5}};
    Composition composition;
    const TrackID video = composition.addTrack(MediaKind::video);
    const TrackID audio = composition.addTrack(MediaKind::audio);
    double insertAt = 0;
    for (const auto& [start, end] : kept) {
        const CompositionSegment segment{source, 0, *mediaTime(start), *mediaTime(end - start), *mediaTime(insertAt)};
        ASSERT_TRUE(composition.insert(video, segment));
        ASSERT_TRUE(composition.insert(audio, segment));
        insertAt += end - start;
    }
    const auto exported = folder / "exported.mp4";
    Exporter::exportComposition(
        {.composition = composition, .preset = ExportPreset::highestQuality, .target = exported});
    expectInStep(exported, source, kept);
}

} // namespace
