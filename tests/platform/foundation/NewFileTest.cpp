// A job's result as a new file: never over a file that is there, never over a file the job reads.
#include "platform/foundation/NewFile.h"
#include "support/FatFileSystem.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using brimlark::Error;
using brimlark::FileReplacement;
using brimlark::NewFile;
using brimlark::testing::fileBytes;
using brimlark::testing::TemporaryFolder;

namespace {

// Every name a job could be pointed at that is not free: the file it reads, by any path to it, and
// someone else's file. Each is refused before anything is made, named in the message, and left whole.
TEST(NewFile, ANameThatIsTakenOrNamesASourceIsRefusedBeforeAnythingIsMade) {
    const TemporaryFolder folder("new-file");
    const fs::path source = folder / "take.mp4", other = folder / "other.mp4";
    std::ofstream(source) << "the recording";
    std::ofstream(other) << "someone else's movie";
    fs::create_symlink(source, folder / "link.mp4");
    fs::create_hard_link(source, folder / "hard.mp4");
    struct Case {
        fs::path target;
        std::string says;
    } cases[] = {
        {source, "take.mp4 is the file being read, so nothing was written over it"},
        {folder.path() / "." / "take.mp4", " is " + source.string() + ", the file being read"},
        {folder / "link.mp4", ", the file being read"},
        {folder / "hard.mp4", ", the file being read"},
        {other, "other.mp4 is already there, so nothing was written over it"},
    };
    const auto before = folder.entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        try {
            NewFile made(c.target, {.sources = {source}});
            ADD_FAILURE() << "a taken name was accepted";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), EEXIST);
            EXPECT_NE(error.message().find(c.target.string()), std::string::npos) << error.message();
            EXPECT_NE(error.message().find(c.says), std::string::npos) << error.message();
        }
        EXPECT_EQ(fileBytes(source), "the recording");
        EXPECT_EQ(fileBytes(other), "someone else's movie");
        EXPECT_EQ(folder.entries(), before);
    }
    EXPECT_TRUE(fs::is_symlink(folder / "link.mp4"));
}

// A name taken while the job worked is left as it is: a name a person gave fails the landing and
// only the job's own temporary file goes; a name the program chose passes on to the next free one.
// On a file system that cannot refuse a rename atomically (FAT through FUSE) the same holds.
void checkLandings(const fs::path& folder) {
    const fs::path target = folder / "web.mp4";
    {
        NewFile copy(target, {});
        copy.write("the copy");
        std::ofstream(target) << "someone else's movie";
        try {
            copy.land();
            ADD_FAILURE() << "a copy landed on a name taken meanwhile";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), EEXIST);
            EXPECT_NE(error.message().find(target.string() + " is already there"), std::string::npos)
                << error.message();
        }
    }
    EXPECT_EQ(fileBytes(target), "someone else's movie");
    {
        NewFile copy(target, {.naming = FileReplacement::NewName::firstFree});
        copy.write("the export");
        EXPECT_EQ(copy.land(), folder / "web-2.mp4");
    }
    EXPECT_EQ(fileBytes(target), "someone else's movie");
    EXPECT_EQ(fileBytes(folder / "web-2.mp4"), "the export");
    {
        NewFile copy(folder / "poster.png", {});
        copy.write("a picture not kept");
        copy.discard();
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"web-2.mp4", "web.mp4"}));
}

TEST(NewFile, ANameTakenMeanwhileIsLeftAsItIs) {
    const TemporaryFolder folder("new-file-landing");
    checkLandings(folder.path());
}

TEST(NewFile, ANameTakenMeanwhileIsLeftAsItIsOnAFileSystemWithoutAtomicRefusals) {
    if (!brimlark::testing::enterPrivateMountNamespace()) GTEST_SKIP() << "cannot make private mounts here";
    if (!brimlark::testing::FatFileSystem::possibleHere()) GTEST_SKIP() << "no FUSE here";
    const TemporaryFolder root("new-file-fat");
    const brimlark::testing::FatFileSystem fat(root.path(), root / "card", 16 << 20);
    ASSERT_TRUE(fat.mounted()) << fat.why();
    checkLandings(root / "card");
}

} // namespace
