// The freedesktop.org Trash of our own, in the test's home: the note each file gets, names that
// are taken or too long, and which trash a file on another disk goes to.

#include "platform/desktop/Trash.h"

#include "platform/foundation/Error.h"
#include "support/MountNamespace.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// Points HOME and XDG_DATA_HOME into a temporary folder, so the home trash under test is
// data/Trash in there and not the one of whoever runs the tests.
class TrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment.set("HOME", QByteArray::fromStdString(home.path().string()));
        environment.set("XDG_DATA_HOME", QByteArray::fromStdString((home / "data").string()));
    }
    fs::path trash() const { return home / "data/Trash"; }
    // A file holding its own name.
    fs::path write(const fs::path& file) const {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << file.filename().string();
        return file;
    }
    // The note's lines but the date, which must be local time to the second.
    static std::string withoutDate(const fs::path& note) {
        const std::string text = fileBytes(note);
        // The date has to be the last line. The match takes in the newlines on both sides of it
        // and one is put back, so the rest can be compared as exact text.
        static const std::regex date("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$");
        EXPECT_TRUE(std::regex_search(text, date)) << text;
        return std::regex_replace(text, date, "\n");
    }

    TemporaryFolder home{"trash"};
    ScopedEnvironment environment;
};

TEST_F(TrashTest, EachFileGetsANoteNamingWhereItWasAndATakenNameIsPassedOver) {
    // The file in the trash keeps this name as it is, while the note percent-encodes it: the space
    // becomes %20, the percent sign %25, the hash %23, and the three-byte character one escape for
    // each byte.
    const std::string odd = "Team demo 100% \xE5\x8F\x96 #1.mp4";
    const fs::path first = write(home / "takes" / odd);
    EXPECT_EQ(platform::moveToTrash(first), trash() / "files" / odd);
    EXPECT_EQ(withoutDate(trash() / "info" / (odd + ".trashinfo")),
              "[Trash Info]\nPath=" + (home / "takes").string() + "/Team%20demo%20100%25%20%E5%8F%96%20%231.mp4\n");

    // The same name again, then a file in the trash that lost its note: each gets a name of its own.
    write(home / "takes" / odd);
    // The number goes before the extension and starts at 2.
    EXPECT_EQ(platform::moveToTrash(first).filename(), "Team demo 100% \xE5\x8F\x96 #1-2.mp4");
    // A free note name is not enough: "#1-3" has no note, but its file is there, so the next move
    // has to go on to "#1-4" and leave that file alone.
    write(trash() / "files" / "Team demo 100% \xE5\x8F\x96 #1-3.mp4");
    write(home / "takes" / odd);
    EXPECT_EQ(platform::moveToTrash(first).filename(), "Team demo 100% \xE5\x8F\x96 #1-4.mp4");
    Strings notes;
    // The names are expected in byte order, where "-" comes before ".", so the unnumbered one is
    // last.
    for (const char* number : {"-2", "-4", ""}) notes.push_back("Team demo 100% \xE5\x8F\x96 #1" + std::string(number) + ".mp4.trashinfo");
    EXPECT_EQ(home.entries(trash() / "info"), notes);
    EXPECT_EQ(home.entries(home / "takes"), Strings{});
    EXPECT_EQ(fs::status(trash()).permissions(), fs::perms::owner_all);
}

TEST_F(TrashTest, ANameTooLongForTheNoteIsShortenedAtACharacterAndTheNoteKeepsItWhole) {
    // 83 characters and ".mp4" make 253 bytes, which fits the usual limit of 255 for a file name,
    // but ".trashinfo" would bring the note's name to 263. At most 80 characters can stay: 240 + 4
    // + 10 = 254.
    std::string name;
    while (name.size() < 249) name += "\xE5\x8F\x96";  // 3 bytes each: 249 bytes, then ".mp4"
    name += ".mp4";
    const fs::path file = write(home / name);
    const fs::path trashed = platform::moveToTrash(file);
    const std::string kept = trashed.filename().string();
    EXPECT_LE(kept.size() + std::string(".trashinfo").size(), 255u);
    EXPECT_TRUE(kept.ends_with(".mp4")) << kept;
    EXPECT_EQ(kept.substr(0, kept.size() - 4).size() % 3, 0u) << "cut inside a character";
    // write() stored the full name as the file's content, so this shows that the shortened entry
    // is the right file, intact.
    EXPECT_EQ(fileBytes(trashed), name);
    EXPECT_NE(fileBytes(trash() / "info" / (kept + ".trashinfo")).find("%E5%8F%96.mp4\n"), std::string::npos);
}

TEST_F(TrashTest, WithoutADataFolderTheHomeTrashIsUnderTheHomeFolderAndNeverTheCurrentOne) {
    for (const char* data : {"", "relative/data"}) {
        SCOPED_TRACE(data);
        environment.set("XDG_DATA_HOME", QByteArray(data));
        const fs::path file = write(home / "take.mp4");
        // Only the folder is compared, because the second round moves another "take.mp4" into the
        // same trash, where that name is already taken.
        EXPECT_EQ(platform::moveToTrash(file).parent_path(), home / ".local/share/Trash/files");
    }
    environment.set("HOME", std::nullopt);
    environment.set("XDG_DATA_HOME", std::nullopt);
    const fs::path file = write(home / "take.mp4");
    // With neither variable set there is no home trash to use, so the move must fail and leave the
    // file where it is.
    EXPECT_THROW(platform::moveToTrash(file), Error);
    EXPECT_TRUE(fs::exists(file));
}

// A file on another disk goes to the trash at that disk's top: the administrator's shared ".Trash"
// when it is a real folder with the sticky bit, else one of this user's own. An own trash that is a
// link, or a disk that is read-only, takes nothing.
TEST_F(TrashTest, AFileOnAnotherDiskGoesToTheTrashAtItsTop) {
    // Mounting takes rights that an ordinary user lacks, so the rows run only inside a mount
    // namespace of the test's own; outside one, this call arranges that and the body below is
    // skipped.
    if (!inOwnMountNamespace()) return runInOwnMountNamespace();
    const std::string uid = std::to_string(::getuid());
    enum class Shared { none, sticky, notSticky, link };
    struct Row {
        const char* name;
        Shared shared;
        bool ownIsALink = false;
        bool readOnly = false;
        std::string trash;  // where it goes, from the disk's top; empty: nowhere
    };
    const Row rows[] = {
        {"no shared trash", Shared::none, false, false, ".Trash-" + uid},
        {"a shared sticky trash", Shared::sticky, false, false, ".Trash/" + uid},
        {"a shared trash without the sticky bit", Shared::notSticky, false, false, ".Trash-" + uid},
        {"a shared trash that is a link", Shared::link, false, false, ".Trash-" + uid},
        {"an own trash that is a link", Shared::none, true, false, ""},
        {"a read-only disk", Shared::none, false, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::create_directories(home / "disk");
        // Declared before the disk but filled after it is mounted. The read-only mount covers the
        // disk, so it is reset by hand at the end of the block, before the disk itself goes.
        std::optional<ScopedMount> readOnly;
        {
            const ScopedMount disk = ScopedMount::tmpfs(home / "disk");
            const fs::path top = home / "disk";
            const fs::path file = write(top / "takes/take.mp4");
            if (row.shared == Shared::sticky || row.shared == Shared::notSticky) {
                fs::create_directory(top / ".Trash");
                // Both folders are open to everyone and differ only in the sticky bit, so that bit
                // alone decides between ".Trash" and the user's own trash.
                fs::permissions(top / ".Trash", row.shared == Shared::sticky ? fs::perms::all | fs::perms::sticky_bit
                                                                             : fs::perms::all);
            }
            fs::create_directories(home / "elsewhere");
            if (row.shared == Shared::link) fs::create_directory_symlink(home / "elsewhere", top / ".Trash");
            if (row.ownIsALink) fs::create_directory_symlink(home / "elsewhere", top / (".Trash-" + uid));
            // Comes last of the preparations, since the file and folders above could not be made
            // on a read-only disk.
            if (row.readOnly) readOnly.emplace(ScopedMount::readOnly(top));

            if (row.trash.empty()) {
                try {
                    platform::moveToTrash(file);
                    ADD_FAILURE() << "trashed";
                } catch (const Error& error) {
                    // The message names the disk's top, the user's own trash there and the reason.
                    // A link gives "Not a directory." even though it leads to one, because the
                    // link itself is what counts.
                    EXPECT_EQ(error.message(), "The disk at “" + top.string() + "” has no Trash that can take files (“" +
                                                   (top / (".Trash-" + uid)).string() + "”): " +
                                                   (row.readOnly ? "Read-only file system." : "Not a directory."));
                }
                EXPECT_EQ(fileBytes(file), "take.mp4");
            } else {
                EXPECT_EQ(platform::moveToTrash(file), top / row.trash / "files/take.mp4");
                // On another disk the note's path is relative to the disk's top, with no leading
                // slash, so it still holds when the disk is mounted elsewhere.
                EXPECT_EQ(withoutDate(top / row.trash / "info/take.mp4.trashinfo"),
                          "[Trash Info]\nPath=takes/take.mp4\n");
                EXPECT_EQ(fs::status(top / row.trash).permissions(), fs::perms::owner_all);
            }
            // The links lead here, so an empty folder shows that nothing was put through them. The
            // home trash must not appear either: it is no fallback for a file on another disk.
            EXPECT_EQ(home.entries(home / "elsewhere"), Strings{});
            EXPECT_FALSE(fs::exists(trash()));
            readOnly.reset();
        }
        // Gives the next row a fresh link target. The "disk" folder stays as the mount point, and
        // create_directories accepts one that exists.
        fs::remove_all(home / "elsewhere");
    }
}

} // namespace
