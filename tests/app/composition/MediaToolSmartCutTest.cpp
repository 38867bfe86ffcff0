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

// Trims a fresh copy of `source` by each of `trims` and checks what it says and holds.
void expectTrimsCopiedWhole(const std::filesystem::path& source, const std::vector<Trim>& trims) {
    const auto movie = source.parent_path() / "cut.mp4";
    for (const Trim& trim : trims) {
        SCOPED_TRACE(trim.keep);
        std::filesystem::copy_file(source, movie, std::filesystem::copy_options::overwrite_existing);
        const auto run = runProcess(mediaToolProgram(), {"trim", movie.string(), "--keep", trim.keep});
        ASSERT_EQ(run.status(), 0) << run.standardOutput << run.standardError;
        EXPECT_EQ(run.standardOutput.rfind("Saved.\n", 0), 0u) << run.standardOutput;
        EXPECT_NE(run.standardOutput.find("\ncopy: re-encoded "), std::string::npos) << run.standardOutput;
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
    expectTrimsCopiedWhole(source, {
        {"1-4", evenly(0, 1.0 / 30, 90)},        // from a refresh start the sync table marks
        {"2.3-5.7", evenly(0, 1.0 / 30, 102)},  // between two of them
    });
}

TEST(MediaToolSmartCut, AVariableRateRecordingKeepsItsPicturesAndTheirTimes) {
    TemporaryFolder folder("media-tool-smart-cut");
    const auto source = folder / "varying.mp4";
    makeVariableRateMovie(source);
    // 30 fps up to 3 s, 5 fps to 7 s, key frames at 0 and 2 s: from the picture at 2.033 s, 29 at 30 fps
    // then the stretch's at 3.0, 3.2 … 5.2 s; and from the stretch's picture at 3.4 s, 18 at 5 fps and
    // 18 at 30 fps up to 7.6 s.
    expectTrimsCopiedWhole(source, {
        {"2.05-5.3", evenly(29.0 / 30, 0.2, 12, evenly(0, 1.0 / 30, 29))},
        {"3.5-7.6", evenly(3.6, 1.0 / 30, 18, evenly(0, 0.2, 18))},
    });
}

} // namespace
