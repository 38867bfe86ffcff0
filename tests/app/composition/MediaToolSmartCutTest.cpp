// `brimlark-media trim` on sources unlike a recording: an intra-refresh stream, whose sync samples are
// no key pictures, and pictures at a varying rate. The cut is copied, every picture of it decodes and
// each keeps the source's own time moved by the cut.
#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

using brimlark::platform::runProcess;
using namespace brimlark::testing;

namespace {

struct Trim {
    std::string keep;
    std::vector<double> expected;  // the times of the cut's pictures
};

// Trims a fresh copy of `source` by each of `trims` and checks that it was written the way `written`
// begins and holds the pictures expected.
void expectTrims(const std::filesystem::path& source, const std::vector<Trim>& trims, const std::string& written) {
    const auto movie = source.parent_path() / "cut.mp4";
    for (const Trim& trim : trims) {
        SCOPED_TRACE(trim.keep);
        std::filesystem::copy_file(source, movie, std::filesystem::copy_options::overwrite_existing);
        const auto run = runProcess(mediaToolProgram(), {"trim", movie.string(), "--keep", trim.keep});
        ASSERT_EQ(run.status(), 0) << run.standardOutput << run.standardError;
        EXPECT_EQ(run.standardOutput.rfind("Saved.\n", 0), 0u) << run.standardOutput;
        EXPECT_NE(run.standardOutput.find("\n" + written), std::string::npos) << run.standardOutput;
        const std::vector<double> times = decodedPictureTimes(movie);
        ASSERT_EQ(times.size(), trim.expected.size()) << "pictures a decoder drops, or repeats";
        for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], trim.expected[i], 1e-3) << "picture " << i;
    }
}

// `count` times `step` apart from `from`.
std::vector<double> evenly(double from, double step, int count, std::vector<double> before = {}) {
    for (int i = 0; i < count; ++i) before.push_back(from + i * step);
    return before;
}

TEST(MediaToolSmartCut, AnIntraRefreshRecordingIsCutFromWholePictures) {
    TemporaryFolder folder("media-tool-smart-cut");
    const auto source = folder / "refresh.mp4";
    makeIntraRefreshMovie(source);
    expectTrims(source,
                {
                    {"1-4", evenly(0, 1.0 / 30, 90)},       // from a refresh start the sync table marks
                    {"2.3-5.7", evenly(0, 1.0 / 30, 102)},  // between two of them
                },
                "copy: re-encoded ");
}

TEST(MediaToolSmartCut, AVariableRateRecordingKeepsItsPicturesAndTheirTimes) {
    TemporaryFolder folder("media-tool-smart-cut");
    const auto source = folder / "varying.mp4";
    makeVariableRateMovie(source);
    // 30 fps up to 3 s, 5 fps to 7 s, key frames at 0 and 2 s. A range keeps its own span: the picture
    // shown at its start from there, the others at their times. From 2.05 s the picture begun at
    // 2.033 s, 28 at 30 fps from 2.067 s and the stretch's at 3.0, 3.2 … 5.2 s; from 3.5 s the stretch's
    // picture begun at 3.4 s, 17 at 5 fps from 3.6 s and 18 at 30 fps from 7 s, up to 7.6 s.
    const std::vector<double> first = evenly(0.95, 0.2, 12, evenly(1.0 / 60, 1.0 / 30, 28, {0}));
    const std::vector<double> second = evenly(3.5, 1.0 / 30, 18, evenly(0.1, 0.2, 17, {0}));
    expectTrims(source, {{"2.05-5.3", first}, {"3.5-7.6", second}}, "copy: re-encoded ");

    // Stored out of order, the cut is encoded whole, its pictures placed alike, and the last picture
    // handed again a frame before the end, which it shows up to.
    makeVariableRateMovie(source, /*reordered=*/true);
    std::vector<double> encoded = first;
    encoded.push_back(3.25 - 1.0 / 30);
    expectTrims(source, {{"2.05-5.3", encoded}, {"3.5-7.6", second}},
                "re-encode: its pictures are stored out of order (B-frames)");
}

} // namespace
