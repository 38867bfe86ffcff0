// The range copy on sources unlike a recording: sync samples that are no key pictures (an
// intra-refresh stream) and pictures at a varying rate. Every picture of a cut decodes, each at the
// source's own time moved by the cut.
#include "platform/media/MovieExport.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace brimlark;
using namespace brimlark::platform;
using namespace brimlark::testing;

namespace {

// The times the pictures of `ranges` of a movie whose pictures come at `source` land at in its cut:
// each range its own span, the picture shown at its start from there and the others at their times,
// laid end to end by the ranges' lengths.
std::vector<double> cutTimes(const std::vector<double>& source, const std::vector<ExportTimeRange>& ranges) {
    std::vector<double> times;
    double insertAt = 0;
    for (const ExportTimeRange& range : ranges) {
        const double start = range.startSeconds, end = start + *range.durationSeconds;
        times.push_back(insertAt);
        for (const double t : source)
            if (t > start + 1e-6 && t < end - 1e-6) times.push_back(t - start + insertAt);
        insertAt += end - start;
    }
    return times;
}

void expectSameTimes(const std::vector<double>& got, const std::vector<double>& expected) {
    ASSERT_EQ(got.size(), expected.size()) << "pictures lost or repeated";
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-3) << "picture " << i;
}

std::string decodingComplaints(const std::filesystem::path& movie) {
    std::string complaints;
    try {
        runFfmpeg({"-i", movie.string(), "-fps_mode", "passthrough", "-f", "null", "-"});
    } catch (const std::exception& e) {
        complaints = e.what();
    }
    return complaints;
}

// Each of `cuts` of `source` copied: it decodes without a complaint and holds the source's pictures
// of its ranges, at their times moved by the cut.
void expectCutsDecodeWhole(const std::filesystem::path& source, const std::vector<std::vector<ExportTimeRange>>& cuts,
                           const std::vector<double>& pictures) {
    const auto cut = source.parent_path() / "cut.mp4";
    for (const auto& ranges : cuts) {
        SCOPED_TRACE(::testing::Message() << ranges.size() << " ranges from " << ranges.front().startSeconds);
        copyMovieRanges(source, cut, ranges, MovieContainer::mp4);
        EXPECT_EQ(decodingComplaints(cut), "");
        expectSameTimes(decodedPictureTimes(cut), cutTimes(pictures, ranges));
    }
}

TEST(RangeCopy, AnIntraRefreshSourceIsCutFromItsKeyPictureNotFromItsSyncSamples) {
    TemporaryFolder folder("range-copy");
    const auto source = folder / "refresh.mp4";
    makeIntraRefreshMovie(source);
    // The fixture as meant: six samples marked sync, one picture a decoder starts from.
    const std::string flags =
        runFfprobe(source, {"-select_streams", "v:0", "-show_entries", "packet=flags", "-of", "csv=p=0"});
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 'K'), 6);
    const std::string keys =
        runFfprobe(source, {"-select_streams", "v:0", "-show_entries", "frame=key_frame", "-of", "csv=p=0"});
    EXPECT_EQ(std::count(keys.begin(), keys.end(), '1'), 1);
    const std::vector<double> pictures = decodedPictureTimes(source);
    ASSERT_EQ(pictures.size(), 180u);

    const std::vector<std::vector<ExportTimeRange>> cuts = {
        {{1, 3}},              // from a refresh start
        {{2.3, 3.4}},          // between refresh starts
        {{0, 1}, {4, 1.5}},    // the first picture, then a refresh start
    };
    expectCutsDecodeWhole(source, cuts, pictures);
}

TEST(RangeCopy, AVariableRateSourceKeepsItsPicturesAndTheirTimes) {
    TemporaryFolder folder("range-copy");
    const auto source = folder / "varying.mp4";
    makeVariableRateMovie(source);
    const std::vector<double> pictures = decodedPictureTimes(source);
    ASSERT_EQ(pictures.size(), 170u);

    const std::vector<std::vector<ExportTimeRange>> cuts = {
        {{2.05, 3.25}},               // just after a key frame, into the 5 fps stretch
        {{3.3, 3.6}},                 // inside a picture of 0.2 s, out of the stretch
        {{0.5, 0.5}, {4.1, 1.5}},     // two joins, the second in the stretch
    };
    expectCutsDecodeWhole(source, cuts, pictures);
}

} // namespace
