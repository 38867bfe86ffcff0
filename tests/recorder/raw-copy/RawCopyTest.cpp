// The raw copy replaces a file or a link at its path and nothing else.
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Error.h"
#include "recorder/RawCopy.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace brimlark;
using namespace brimlark::recorder;
namespace fs = std::filesystem;

namespace {

class RawCopyTest : public ::testing::Test {
protected:
    // Every test starts with a finished recording of known content.
    void SetUp() override { writeFileAtomically(movie, "movie bytes"); }

    // Without an argument this lists the test's root folder.
    std::vector<std::string> entries(const fs::path& folder = {}) const { return temporary.entries(folder); }

    // Members are initialised in the order they are declared: root needs temporary, and movie
    // needs root.
    brimlark::testing::TemporaryFolder temporary{"brimlark-raw"};
    fs::path root = temporary.path();
    fs::path movie = root / "recording.mp4";
};

} // namespace

TEST_F(RawCopyTest, CopiesIntoNewFoldersAndReplacesAnOlderCopy) {
    // Neither "a" nor "b" exists yet; the copy has to create both.
    const fs::path raw = root / "a" / "b" / "raw.mp4";
    replaceRawCopy(movie, raw);
    EXPECT_EQ(readFile(raw), "movie bytes");

    writeFileAtomically(movie, "second take");
    replaceRawCopy(movie, raw);
    EXPECT_EQ(readFile(raw), "second take");
    // The copy is alone in its folder, so no temporary file stays behind after the replacement.
    EXPECT_EQ(entries(raw.parent_path()), std::vector<std::string>{"raw.mp4"});
}

TEST_F(RawCopyTest, AFolderAtThePathIsAnErrorAndStaysWhole) {
    const fs::path raw = root / "raw.mp4";
    fs::create_directory(raw);
    writeFileAtomically(raw / "keep.txt", "precious");
    try {
        replaceRawCopy(movie, raw);
        // Reached only if nothing was thrown; without it a silent success would pass.
        ADD_FAILURE() << "a folder was accepted";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "Could not save the raw recording at " + raw.string() +
                                       ": a folder is there. Give --raw-output the path of a file.");
    }
    EXPECT_EQ(readFile(raw / "keep.txt"), "precious");
    EXPECT_EQ(entries(), (std::vector<std::string>{"raw.mp4", "recording.mp4"}));
}

TEST_F(RawCopyTest, ALinkIsReplacedItselfAndItsTargetIsLeftAlone) {
    const fs::path elsewhere = root / "elsewhere.mp4", folder = root / "folder";
    writeFileAtomically(elsewhere, "other movie");
    fs::create_directory(folder);
    // The link points once to a file and once to a folder. The second must not be mistaken for a
    // folder at the path, which is an error.
    for (const fs::path& target : {elsewhere, folder}) {
        const fs::path raw = root / "raw.mp4";
        // The second round finds the copy of the first here, and creating a link over an existing
        // file would fail. In the first round there is nothing to remove, which is not an error.
        fs::remove(raw);
        fs::create_symlink(target, raw);
        replaceRawCopy(movie, raw);
        EXPECT_FALSE(fs::is_symlink(raw));
        EXPECT_EQ(readFile(raw), "movie bytes");
    }
    EXPECT_EQ(readFile(elsewhere), "other movie");
    EXPECT_TRUE(fs::is_empty(folder));
}

// Clearing the target before copying would destroy the only recording here, as source and target
// are the same file.
TEST_F(RawCopyTest, ARawPathEqualToTheRecordingKeepsTheRecording) {
    replaceRawCopy(movie, movie);
    EXPECT_EQ(readFile(movie), "movie bytes");
    EXPECT_EQ(entries(), std::vector<std::string>{"recording.mp4"});
}

// The old copy may go only once the new one can take its place.
TEST_F(RawCopyTest, AMissingRecordingFailsAndKeepsTheOldCopy) {
    const fs::path raw = root / "raw.mp4";
    writeFileAtomically(raw, "old copy");
    EXPECT_THROW(replaceRawCopy((root / "gone.mp4").string(), raw), Error);
    EXPECT_EQ(readFile(raw), "old copy");
    EXPECT_EQ(entries(), (std::vector<std::string>{"raw.mp4", "recording.mp4"}));
}

TEST_F(RawCopyTest, NoRawPathMeansNoCopy) {
    // A missing path and an empty one both mean that no copy is wanted. The call with a real path
    // below shows that the same function does copy when asked.
    preserveRawRecordingIfNeeded(movie, std::nullopt);
    preserveRawRecordingIfNeeded(movie, std::string());
    EXPECT_EQ(entries(), std::vector<std::string>{"recording.mp4"});
    preserveRawRecordingIfNeeded(movie, (root / "raw.mp4").string());
    EXPECT_EQ(readFile(root / "raw.mp4"), "movie bytes");
}
