/*
 * Exercises recording validation against real files on disk, then the choice of frame duration
 * against hand-built track timings. The file tests share a temporary folder held by the fixture,
 * where they write both playable and broken movies. One goes through the callback form, waiting
 * until the outcome arrives; the other calls the direct form, which reports a rejected file by
 * throwing Error. The timing test needs neither files nor the fixture.
 */
#include "app/capture/RecordingFileValidation.h"
#include "app/core/MainThreadTestSupport.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

class RecordingFileValidationTest : public MainThreadTest {
protected:
    TemporaryFolder folder{"validation"};
};

TEST_F(RecordingFileValidationTest, ARealRecordingGivesItsSize) {
    const fs::path movie = folder / "recording.mp4";
    makeTestMovie(movie, {.seconds = 1, .frameRate = 24, .tones = {{440}}});
    // Stays empty until the callback runs, so the wait can tell "not finished" from either kind of
    // outcome.
    std::optional<Outcome<std::int64_t>> result;
    RecordingFileValidation::validate(movie, qApp, [&](Outcome<std::int64_t> outcome) { result = std::move(outcome); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->get(), static_cast<std::int64_t>(fs::file_size(movie)));

    const auto facts = platform::probeMovie(movie);
    ASSERT_EQ(facts.videoTracks.size(), 1u);
    EXPECT_DOUBLE_EQ(recordingFrameDuration(facts.videoTracks[0]).seconds(), 1.0 / 24);
}

TEST_F(RecordingFileValidationTest, UnusableFilesFailWithTheirOwnError) {
    const fs::path source = folder / "source.mp4";
    makeTestMovie(source, {.seconds = 2});
    const fs::path truncated = folder / "truncated.mp4";
    fs::copy_file(source, truncated);
    fs::resize_file(truncated, fs::file_size(source) / 2);  // the index comes last: cut off
    const fs::path audioOnly = folder / "audio.mp4";
    makeTestMovie(audioOnly, {.seconds = 1, .width = 0, .tones = {{440}}});
    const fs::path empty = folder / "empty.mp4";
    // The temporary stream creates a zero-byte file and closes it at the end of the statement.
    std::ofstream{empty};
    const fs::path text = folder / "notes.mp4";
    std::ofstream(text) << "not a movie at all";

    struct Case {
        fs::path file;
        std::string domain;
        long code;
    };
    // Files that exist but can't be used share one domain and code, while a missing file keeps the
    // system's ENOENT.
    for (const Case& c : std::vector<Case>{{empty, kRecordingErrorDomain, 1},
                                           {audioOnly, kRecordingErrorDomain, 1},
                                           {truncated, kRecordingErrorDomain, 1},
                                           {text, kRecordingErrorDomain, 1},
                                           {folder / "missing.mp4", "POSIX", ENOENT}}) {
        SCOPED_TRACE(c.file.filename().string());
        try {
            RecordingFileValidation::validateNow(c.file);
            // Records a non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), c.domain);
            EXPECT_EQ(error.code(), c.code);
            // The message is compared only for the recording domain; the POSIX case checks just
            // domain and code.
            if (c.domain == kRecordingErrorDomain) {
                EXPECT_EQ(error.message(), kRecordingNotPlayableMessage);
            }
        }
    }
}

TEST(RecordingFrameDuration, ShortestFrameThenNominalRateThenThirtiethOfASecond) {
    using platform::MediaTime;
    struct Case {
        platform::VideoTrackTiming track;
        MediaTime expected;
    };
    // A positive shortest frame wins even over a nominal rate: 1/60 beats 24 fps. Otherwise the
    // rate is turned into 60000ths, so 24 fps gives 60000 / 24 = 2500, and a zero duration falls
    // through to 25 fps, giving 2400. A zero, NaN or absent rate ends at 2000/60000, a thirtieth
    // of a second.
    const std::vector<Case> cases = {
        {{MediaTime{1, 60}, 24.0f}, {1, 60}},
        {{MediaTime{1001, 30000}, std::nullopt}, {1001, 30000}},
        {{std::nullopt, 24.0f}, {2500, 60000}},
        {{MediaTime{0, 600}, 25.0f}, {2400, 60000}},
        {{std::nullopt, 0.0f}, {2000, 60000}},
        {{std::nullopt, std::numeric_limits<float>::quiet_NaN()}, {2000, 60000}},
        {{}, {2000, 60000}},
    };
    for (const Case& c : cases) EXPECT_EQ(recordingFrameDuration(c.track), c.expected);
}

} // namespace
