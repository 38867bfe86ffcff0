// The developer command's clips and trims of ranges a person types: a clip never writes over a file
// that has its name, and ranges no cut can honour (past the end, out of order, overlapping, keeping
// nothing) are refused with the reason, by the trim and the side files' remap alike, leaving every
// file byte for byte as it was.
#include "platform/foundation/Json.h"
#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

TEST(MediaToolRanges, AClipLeavesAFileWithItsNameAndHoldsWhatItIsNamedFor) {
    TemporaryFolder folder("media-tool-clip");
    const fs::path recording = folder / "rec.mp4";
    makeTestMovie(recording, {.seconds = 12});
    const fs::path mine = folder / "rec.clip.1.0-3.0.mp4";
    std::ofstream(mine) << "a person's own file that happens to have the clip's name";
    const std::string mineBytes = fileBytes(mine), recordingBytes = fileBytes(recording);

    const auto clip = platform::runProcess(mediaToolProgram(), {"clip", recording.string(), "1", "3"});
    ASSERT_TRUE(clip.succeeded()) << clip.standardError;
    const fs::path written = folder / "rec.clip.1.0-3.0-2.mp4";
    EXPECT_EQ(clip.standardOutput.substr(0, clip.standardOutput.find('\n')), written.string());
    EXPECT_NE(clip.standardOutput.find(mine.string() + " is taken: left as it is"), std::string::npos)
        << clip.standardOutput;
    EXPECT_TRUE(fileBytes(mine) == mineBytes) << "the file with the clip's name was written over";
    EXPECT_TRUE(fs::is_regular_file(written));

    // A free name is taken as it is, named as the recording was given (here bare, in its folder).
    const auto bare = platform::runProcess(mediaToolProgram(), {"clip", "rec.mp4", "4", "5"},
                                           {.workingDirectory = folder.path().string()});
    ASSERT_TRUE(bare.succeeded()) << bare.standardError;
    EXPECT_EQ(bare.standardOutput, "rec.clip.4.0-5.0.mp4\nduration 1.000 s\n");

    // Past the end of the 12 s recording: refused, no clip named for seconds it does not hold.
    const std::vector<std::string> before = folder.entries();
    const auto past = platform::runProcess(mediaToolProgram(), {"clip", recording.string(), "11", "25"});
    EXPECT_EQ(past.status(), 1);
    EXPECT_NE(past.standardError.find("reaches past the end of the recording, which is 12 s long"), std::string::npos)
        << past.standardError;
    EXPECT_EQ(folder.entries(), before);
    EXPECT_TRUE(fileBytes(recording) == recordingBytes) << "the recording was rewritten";
    EXPECT_TRUE(fileBytes(mine) == mineBytes) << "the file with the clip's name was written over";
}

TEST(MediaToolRanges, RangesNoCutCanHonourAreRefusedAndNothingIsWritten) {
    TemporaryFolder folder("media-tool-trim");
    const fs::path recording = folder / "rec.mp4";
    makeTestMovie(recording, {.seconds = 12});
    const fs::path cursor = folder / "rec.cursor.json";
    std::ofstream(cursor) << R"({"samples": [{"t": 1}, {"t": 5}], "clicks": [{"t": 4.5}]})";
    const std::string recordingBytes = fileBytes(recording), cursorBytes = fileBytes(cursor);
    const std::vector<std::string> entries = folder.entries();

    struct Case {
        const char* keep;
        const char* reason;
        bool sideFilesToo;  // the remap, which has no movie length, refuses it as well
    } cases[] = {
        {"4-6,0-2", "comes after the range from 4 s to 6 s", true},
        {"0-2,0-2", "overlaps the range from 0 s to 2 s", true},
        {"0-2,1.5-3", "overlaps", true},
        {"3-3", "keeps nothing", true},
        {"5-3", "keeps nothing", true},
        {"", "--keep wants START-END", true},
        {"nan-2", "--keep wants START-END", true},
        {"0-1e999", "--keep wants START-END", true},
        {"0-2,,4-6", "--keep wants START-END", true},
        {"0-25", "reaches past the end of the recording, which is 12 s long", false},
        {"0-2,11-12.5", "from 11 s to 12.5 s reaches past the end", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        const auto trim = platform::runProcess(mediaToolProgram(), {"trim", recording.string(), "--keep", c.keep});
        EXPECT_NE(trim.status(), 0);
        EXPECT_EQ(trim.standardOutput.find("Saved."), std::string::npos) << trim.standardOutput;
        EXPECT_NE(trim.standardError.find(c.reason), std::string::npos) << trim.standardError;
        if (c.sideFilesToo) {
            const auto remap = platform::runProcess(mediaToolProgram(), {"remap", "--cursor", cursor.string(), "--keep", c.keep});
            EXPECT_NE(remap.status(), 0);
            EXPECT_NE(remap.standardError.find(c.reason), std::string::npos) << remap.standardError;
        }
        EXPECT_TRUE(fileBytes(recording) == recordingBytes) << "the recording was rewritten";
        EXPECT_EQ(fileBytes(cursor), cursorBytes);
        EXPECT_EQ(folder.entries(), entries);
    }

    // The same cut in order is made, to the end of the recording.
    const auto trim = platform::runProcess(mediaToolProgram(), {"trim", recording.string(), "--keep", "0-2,4-6,11-12"});
    ASSERT_TRUE(trim.succeeded()) << trim.standardError;
    EXPECT_EQ(trim.standardOutput.rfind("Saved.\nduration 5.0", 0), 0u) << trim.standardOutput;
}

// A trim that keeps all of a recording has nothing to do: it says so and leaves the file, and its side
// files, byte for byte (a movie with B-frames would otherwise be encoded again whole).
TEST(MediaToolRanges, KeepingTheWholeRecordingLeavesItAsItIs) {
    TemporaryFolder folder("media-tool-trim");
    const fs::path recording = folder / "rec.mp4";
    makeTestMovie(recording, {.seconds = 12, .tones = {{440}}});
    const fs::path cursor = folder / "rec.cursor.json";
    std::ofstream(cursor) << R"({"samples": [{"t": 1}, {"t": 5}], "clicks": [{"t": 4.5}]})";
    const std::string recordingBytes = fileBytes(recording), cursorBytes = fileBytes(cursor);
    const std::vector<std::string> entries = folder.entries();

    const auto trim = platform::runProcess(mediaToolProgram(), {"trim", recording.string(), "--keep", "0-12"});
    EXPECT_EQ(trim.status(), 0) << trim.standardError;
    EXPECT_EQ(trim.standardOutput, "Nothing to cut: the kept range is all of rec.mp4, so it was left as it is.\n");
    EXPECT_TRUE(fileBytes(recording) == recordingBytes) << "the recording was rewritten";
    EXPECT_EQ(fileBytes(cursor), cursorBytes);
    EXPECT_EQ(folder.entries(), entries);
}

// Twelve-second movies whose sound outlasts their pictures or whose stamps begin at 2 s are told as
// twelve seconds long and trimmed to any range of those twelve; one without pictures is refused in
// plain words and left byte for byte.
TEST(MediaToolRanges, MoviesWithSoundPastThePicturesOrALateStartAreTrimmedOnTheirOwnTimeLine) {
    TemporaryFolder folder("media-tool-trim");
    struct Case {
        const char* name;
        UnevenMovie movie;
        const char* keep;
        const char* saved;  // the trim's first lines; none: refused with `refusal`
        const char* refusal;
    } cases[] = {
        {"sound 0.2 s longer", {11.8, 12}, "3-12", "Saved.\nduration 9.0", ""},
        {"sound 4 s longer", {8, 12}, "3-12", "Saved.\nduration 9.0", ""},
        {"starting at 2 s", {12, 12, 2}, "1-5", "Saved.\nduration 4.0", ""},
        {"starting at 2 s, from its start", {12, 12, 2}, "0.5-2,10-12", "Saved.\nduration 3.5", ""},
        {"sound only", {0, 3}, "0-1", nullptr, "This file has no picture, so it can't be cut as a movie."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path movie = folder / "movie.mp4";
        makeUnevenMovie(movie, c.movie);
        const auto facts = platform::runProcess(mediaToolProgram(), {"movie-facts", movie.string()});
        ASSERT_TRUE(facts.succeeded()) << facts.standardError;
        const auto told = json::parseDocument(facts.standardOutput);
        EXPECT_NEAR(told.value("durationSeconds", 0.0), std::max(c.movie.pictures, c.movie.sound), 0.03)
            << facts.standardOutput;
        const std::string bytes = fileBytes(movie);
        const auto trim = platform::runProcess(mediaToolProgram(), {"trim", movie.string(), "--keep", c.keep});
        if (c.saved) {
            EXPECT_EQ(trim.status(), 0) << trim.standardError;
            EXPECT_EQ(trim.standardOutput.rfind(c.saved, 0), 0u) << trim.standardOutput;
        } else {
            EXPECT_EQ(trim.status(), 1);
            EXPECT_NE(trim.standardError.find(c.refusal), std::string::npos) << trim.standardError;
            EXPECT_TRUE(fileBytes(movie) == bytes) << "the movie was rewritten";
        }
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"movie.mp4"});
        fs::remove(movie);
    }
}

} // namespace
