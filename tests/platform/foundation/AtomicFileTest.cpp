#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileReplacement.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

using brimlark::testing::TemporaryFolder;

TEST(AtomicFile, ReplacesWholeFileWithCallersModeAndLeavesNoTemporary) {
    TemporaryFolder dir;
    const auto file = dir.path() / "settings.json";
    brimlark::writeFileAtomically(file, "old", 0644);
    brimlark::writeJsonFileAtomically(file, {{"key", "secret"}}, brimlark::JsonStyle::compact, 0600);
    EXPECT_EQ(brimlark::readFile(file), "{\"key\":\"secret\"}\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FailedEncodeOrWriteKeepsTheOldFile) {
    TemporaryFolder dir;
    const auto file = dir.path() / "index.json";
    brimlark::writeFileAtomically(file, "kept");
    brimlark::json::Json bad = {{"n", std::numeric_limits<double>::quiet_NaN()}};
    EXPECT_THROW(brimlark::writeJsonFileAtomically(file, bad), brimlark::json::EncodeError);
    EXPECT_THROW(brimlark::writeFileAtomically(dir.path() / "missing-folder" / "x.json", "x"), brimlark::Error);
    EXPECT_EQ(brimlark::readFile(file), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileReplacement, WritesBesideAndReplacesOnlyOnCommit) {
    TemporaryFolder dir;
    const auto movie = dir.path() / "take.mp4";
    brimlark::writeFileAtomically(movie, "old movie");
    {
        brimlark::FileReplacement next(movie, {.tag = "mixed"});
        EXPECT_EQ(next.temporaryPath().parent_path(), dir.path());
        EXPECT_EQ(next.temporaryPath().extension(), ".mp4");  // FFmpeg picks its muxer by name
        EXPECT_NE(next.temporaryPath().filename().string().find(".mixed-"), std::string::npos);
        next.write("half");
        // Dropped without commit: the old file stays, the temporary goes.
    }
    EXPECT_EQ(brimlark::readFile(movie), "old movie");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    brimlark::FileReplacement next(movie);
    next.write("new movie");
    next.commit();
    EXPECT_EQ(brimlark::readFile(movie), "new movie");
    struct stat st {};
    ASSERT_EQ(::stat(movie.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, brimlark::documentMode());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileReplacement, ReplacesALinkNotItsTargetAndRefusesAFolder) {
    TemporaryFolder dir;
    const auto outside = dir.path() / "outside.txt";
    brimlark::writeFileAtomically(outside, "not ours");
    fs::create_symlink(outside, dir.path() / "link.txt");
    brimlark::writeFileAtomically(dir.path() / "link.txt", "ours");
    EXPECT_EQ(brimlark::readFile(outside), "not ours");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "link.txt"));

    fs::create_directory(dir.path() / "folder.json");
    fs::create_directory(dir.path() / "folder.json" / "inside");
    EXPECT_THROW(brimlark::writeFileAtomically(dir.path() / "folder.json", "x"), brimlark::Error);
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder.json" / "inside"));
}
