// The in-place trim's range export on movies made at run time: the cut keeps the ranges laid end to
// end with picture and sound, keeps the recording's container, and replaces only a regular file and
// only once it is complete.

#include "app/composition/TrimExport.h"

#include "app/composition/Composition.h"
#include "platform/foundation/Error.h"
#include "platform/media/MovieProbe.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {

std::string bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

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
    const std::string before = bytes(movie);

    EXPECT_THROW(exportKeptRanges(movie, {}), Error);               // nothing kept
    EXPECT_THROW(exportKeptRanges(movie, {{5, 6}}), Error);         // nothing of the movie kept
    std::filesystem::create_symlink(movie, folder / "link.mp4");
    EXPECT_THROW(exportKeptRanges(folder / "link.mp4", {{0, 1}}), Error);
    std::filesystem::create_directory(folder / "folder.mp4");
    EXPECT_THROW(exportKeptRanges(folder / "folder.mp4", {{0, 1}}), Error);
    EXPECT_THROW(exportKeptRanges(folder / "missing.mp4", {{0, 1}}), Error);
    EXPECT_EQ(bytes(movie), before);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"folder.mp4", "link.mp4", "take.mp4"}));
}

} // namespace
