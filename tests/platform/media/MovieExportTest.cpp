// The export core on movies made at run time: the stream copy's range, fast
// start and rotation, and that a failed or stopped export leaves the target
// as it was with nothing beside it.
#include "platform/media/MovieExport.h"
#include "platform/media/MovieProbe.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>

using namespace brimlark;
using namespace brimlark::platform;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// Reads the bytes untranslated. A file that can't be opened gives an empty string, so a target
// that has vanished fails the comparison with its old text.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compares where each four-letter name first occurs in the raw bytes, without parsing the boxes.
// Both finds are checked because npos is the largest value: a missing mdat would otherwise count
// as lying after moov.
bool indexFirst(const fs::path& movie) {
    const std::string bytes = contents(movie);
    const auto moov = bytes.find("moov"), mdat = bytes.find("mdat");
    return moov != std::string::npos && mdat != std::string::npos && moov < mdat;
}

class MovieExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Key frames every half second, so a range can start on one.
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=4", "-f", "lavfi", "-i", sineSource({}) + ":d=4",
                   "-g", "15", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                   (folder_ / "upright.mp4").string()});
        // A quarter turn as the track's display matrix, as a phone's movie carries it.
        runFfmpeg({"-i", (folder_ / "upright.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                   source().string()});
        // The tests compare the folder's whole listing, so the intermediate movie must be gone
        // before they start.
        fs::remove(folder_ / "upright.mp4");
        // Every export therefore meets an existing target. The temporary stream closes at the end
        // of the statement, so the text is on disk before a test runs.
        std::ofstream(target()) << "the old export";
    }
    fs::path source() const { return folder_ / "source.mp4"; }
    fs::path target() const { return folder_ / "export.mp4"; }

    TemporaryFolder folder_{"export"};
};

TEST_F(MovieExportTest, ACopyKeepsTracksAndRotationCutsItsRangeAndPutsTheIndexFirst) {
    struct Case {
        std::optional<ExportTimeRange> range;
        double duration;
    };
    // The second value of a range is a length, not an end: {1, 1.5} covers 1 s to 2.5 s. Without
    // one the range runs to the end, so a start at 2 s of the 4 s movie leaves 2 s.
    for (const Case& c : std::vector<Case>{{std::nullopt, 4}, {ExportTimeRange{1, 1.5}, 1.5}, {ExportTimeRange{2, {}}, 2}}) {
        SCOPED_TRACE(c.duration);
        std::vector<double> progress;
        remuxMovie(source(), target(), c.range, [&](double f) { progress.push_back(f); });
        const MovieFacts facts = probeMovie(target());
        ASSERT_EQ(facts.videoTracks.size(), 1u);
        EXPECT_EQ(facts.audioTrackCount, 1);
        EXPECT_EQ(facts.videoTracks[0].rotationDegrees, probeMovie(source()).videoTracks.at(0).rotationDegrees);
        // Two lost rotations would agree as 0 and 0, so the comparison above needs this check too.
        EXPECT_NE(facts.videoTracks[0].rotationDegrees, 0);
        ASSERT_TRUE(facts.durationSeconds);
        EXPECT_NEAR(*facts.durationSeconds, c.duration, 0.1);
        EXPECT_TRUE(indexFirst(target()));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 1.0);
    }
    EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"export.mp4", "source.mp4"}));
}

TEST_F(MovieExportTest, FailureOrStopLeavesTheOldFileWhole) {
    const fs::path text = folder_ / "notes.mp4";
    std::ofstream(text) << "not a movie";
    // The case table holds tokens from both sources. This one is stopped before the loop begins,
    // the other only from inside a progress call.
    std::stop_source stopped;
    stopped.request_stop();
    std::stop_source stopLater;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        fs::path source;
        std::optional<ExportTimeRange> range;
        std::stop_token stop;
        ExportProgress progress;
        long code;
    };
    const Case cases[] = {
        {"no movie", text, {}, {}, {}, mediaUnreadable},
        {"missing", folder_ / "gone.mp4", {}, {}, {}, mediaUnreadable},
        {"range past the end", source(), ExportTimeRange{10, 1}, {}, {}, mediaUnreadable},
        {"negative start", source(), ExportTimeRange{-1, 1}, {}, {}, mediaInvalidSettings},
        {"start not a number", source(), ExportTimeRange{kNaN, 1}, {}, {}, mediaInvalidSettings},
        {"stopped before", source(), {}, stopped.get_token(), {}, kExportCancelledCode},
        {"stopped on the way", source(), {}, stopLater.get_token(),
         [&](double f) {
             // Stops from within the export's own progress call, once past 0.3 of the way. Further
             // calls may ask again, which changes nothing, but the source stays stopped, so
             // another case would need its own.
             if (f > 0.3) stopLater.request_stop();
         },
         kExportCancelledCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            remuxMovie(c.source, target(), c.range, c.progress, c.stop);
            // Not fatal, so the checks on the target and the folder below still run for this case.
            ADD_FAILURE() << "exported";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), c.code) << error.message();
        }
        // The cases share one target that is never rewritten between them, so one that damages it
        // makes the later ones fail as well.
        EXPECT_EQ(contents(target()), "the old export");
        EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"export.mp4", "notes.mp4", "source.mp4"}));
    }
}

} // namespace
