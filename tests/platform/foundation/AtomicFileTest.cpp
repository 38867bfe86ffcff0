#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/foundation/TerminationCleanup.h"
#include "platform/foundation/Time.h"
#include "support/FatFileSystem.h"
#include "support/FifoWait.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>
#include <algorithm>
#include <future>
#include <csignal>
#include <cstdint>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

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

// A folder on FAT (a memory card, a stick) holds no modes and refuses every chmod: a document, a
// store and a finished movie are written there all the same, with the mode the file system
// gives them; only a secret, whose mode must hold, is refused, and nothing of it is left.
TEST(AtomicFile, OnAFileSystemWithoutModesOnlyASecretIsRefused) {
    if (!brimlark::testing::enterPrivateMountNamespace()) GTEST_SKIP() << "cannot make private mounts here";
    if (!brimlark::testing::FatFileSystem::possibleHere()) GTEST_SKIP() << "no FUSE here";
    const TemporaryFolder root("no-modes");
    const brimlark::testing::FatFileSystem fat(root.path(), root / "card", 16 << 20);
    ASSERT_TRUE(fat.mounted()) << fat.why();
    const fs::path folder = root / "card";
    ASSERT_NE(::chmod(folder.c_str(), 0755), 0) << "this FAT holds modes";

    brimlark::writeFileAtomically(folder / "take.cursor.json", "cursor");
    brimlark::writeJsonFileAtomically(folder / "take.trim.json", {{"kept", 1}}, brimlark::JsonStyle::compact, 0600);
    brimlark::writeFileAtomically(folder / "take.mp4", "fragmented movie");
    {
        // The recording's finish keeps the mode its file has.
        struct stat movie {};
        ASSERT_EQ(::stat((folder / "take.mp4").c_str(), &movie), 0);
        brimlark::FileReplacement finished(folder / "take.mp4", {.tag = "finishing", .mode = movie.st_mode & 07777});
        finished.write("finished movie");
        finished.commit();
    }
    try {
        brimlark::writeJsonFileAtomically(folder / "settings.json", {{"key", "secret"}}, brimlark::JsonStyle::pretty,
                                          0600, brimlark::ModeRule::required);
        ADD_FAILURE() << "a secret was written where its mode cannot be set";
    } catch (const brimlark::Error& error) {
        EXPECT_NE(error.message().find("Could not set the mode"), std::string::npos) << error.message();
    }

    EXPECT_EQ(brimlark::readFile(folder / "take.cursor.json"), "cursor");
    EXPECT_EQ(brimlark::readFile(folder / "take.trim.json"), "{\"kept\":1}\n");
    EXPECT_EQ(brimlark::readFile(folder / "take.mp4"), "finished movie");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"take.cursor.json", "take.mp4", "take.trim.json"}));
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

// A caller's name: created exclusively (never reused), and recognised as a leftover only while
// nobody holds it and in its exact form.
TEST(FileReplacement, ACallersNameIsExclusiveAndItsLeftoversAreRecognised) {
    TemporaryFolder dir;
    const auto movie = dir.path() / "take.MOV";
    brimlark::writeFileAtomically(movie, "old movie");
    const std::string name = brimlark::editReplacementName(movie, "brimlark-edit", "mp4");
    EXPECT_EQ(name.size(), std::string(".brimlark-edit-").size() + 36 + 4);
    EXPECT_EQ(name.substr(name.size() - 4), ".MOV");
    EXPECT_EQ(brimlark::editReplacementName(dir.path() / "take", "brimlark-edit", "mp4").substr(51), ".mp4");
    EXPECT_NE(brimlark::editReplacementName(movie, "brimlark-edit", "mp4"), name);

    const struct timespec old[2] = {{0, 0}, {0, 0}};
    {
        brimlark::FileReplacement held(movie, {.tag = "brimlark-edit", .name = name});
        EXPECT_EQ(held.temporaryPath(), dir.path() / name);
        held.write("in progress");
        EXPECT_THROW(brimlark::FileReplacement(movie, {.tag = "brimlark-edit", .name = name}), brimlark::Error);
        EXPECT_EQ(brimlark::readFile(dir.path() / name), "in progress");  // the refused one removed nothing
        for (const char* other : {".brimlark-edit-not-a-uuid.mp4", ".brimlark-edit-0F8FAD5B-D9CB-469F-A165-70867728950E.mp4",
                                  ".other-0F8FAD5B-D9CB-469F-A165-70867728950E.mp4"})
            brimlark::writeFileAtomically(dir.path() / other, "x");
        for (const auto& entry : fs::directory_iterator(dir.path()))
            ::utimensat(AT_FDCWD, entry.path().c_str(), old, 0);
        // Only the unheld one of the exact form goes.
        EXPECT_EQ(brimlark::removeAbandonedReplacements(dir.path(), {"brimlark-edit"}), 1);
        EXPECT_TRUE(fs::exists(dir.path() / name));
        held.commit();
    }
    EXPECT_EQ(brimlark::readFile(movie), "in progress");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// The sweeps take only the names we make, with their whole UUID: hidden files a person made that
// look alike stay however old and unheld, and so do the six-character leftovers of earlier versions.
TEST(FileReplacement, SweepsTakeOnlyTheNamesWeMake) {
    TemporaryFolder dir;
    const std::vector<std::string> tags = {"brimlark-edit", "export", "finishing", "mixed", "raw"};
    const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const std::string zoom = "brimlark-zoom-";
    const std::vector<std::string> theirs = {
        ".take.mp4.brimlark-edit-backup.mp4", ".holiday.mp4.export-final2.mp4", ".notes.export-draft1",
        ".settings.mixed-colors", ".take.mp4.raw-camera.mp4", ".take.mp4.finishing-a1B2c3.mp4",
        ".export-backup", ".raw-" + uuid.substr(0, 6) + ".mov",
        ".export-" + uuid + ".mp4.bak", ".export-" + uuid + ".mp4~", ".export-" + uuid + " (copy).mp4",
        ".export-" + uuid + "-final.mp4", ".export-" + uuid + ".", ".export-" + uuid + "..mp4",
        ".export-0f8fad5b-d9cb-469f-a165-70867728950e.mp4",  // not as we write a UUID
        ".export-0F8FAD5B-D9CB-169F-A165-70867728950E.mp4",  // another version of UUID
        ".export-0F8FAD5B-D9CB-469F-7165-70867728950E.mp4",  // another variant
        ".export-0F8FAD5B-D9CB-469F-A165-70867728950.mp4",   // a digit short
        ".export-0F8FAD5BD9CB-469F-A165-70867728950E0.mp4",  // a dash missing
        ".Export-" + uuid + ".mp4", ".exports-" + uuid + ".mp4", "export-" + uuid + ".mp4",
        zoom + uuid + ".mp4.part", zoom + "notes.txt", "." + zoom + uuid + ".mp4",
    };
    // Names as we make them, for targets with an extension, with none, in capitals; then let go.
    std::vector<std::string> ours;
    for (const char* target : {"take.mp4", "notes", "Clip.MOV"})
        for (const std::string& tag : tags)
            ours.push_back(brimlark::FileReplacement(dir.path() / target, {.tag = tag}).temporaryPath().filename());
    ours.push_back(brimlark::editReplacementName(dir.path() / "take", "brimlark-edit", "mp4"));
    ASSERT_TRUE(fs::is_empty(dir.path()));
    {
        brimlark::PrivateFile copy = brimlark::createPrivateFile(dir.path(), zoom, "mp4");
        ::close(copy.fd);
        ours.push_back(copy.path.filename());
    }
    const struct timespec old[2] = {{0, 0}, {0, 0}};
    for (const auto& names : {theirs, ours})
        for (const std::string& name : names) {
            std::ofstream(dir.path() / name) << "a movie";
            ::utimensat(AT_FDCWD, (dir.path() / name).c_str(), old, 0);
        }
    EXPECT_EQ(brimlark::removeAbandonedReplacements(dir.path(), tags) +
                  brimlark::removeAbandonedTemporaries(dir.path(), zoom, std::chrono::hours(24)),
              static_cast<int>(ours.size()));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = theirs;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

// Resets the commit seam when a test ends, however it ends.
struct CommitSeam {
    explicit CommitSeam(brimlark::ReplacementCommitSeam seam) { brimlark::setReplacementCommitSeamForTesting(std::move(seam)); }
    ~CommitSeam() { brimlark::setReplacementCommitSeamForTesting({}); }
};

// An in-place replacement displaces only the file it was told of, checked in one step with the swap:
// whatever is at the target at the last instant otherwise stays there as it came, and the new version
// goes. Where the file system cannot swap two names, the check comes right before the rename.
TEST(FileReplacement, ReplacesOnlyTheFileItWasToldOf) {
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "swapped" : "renamed");
        struct Case {
            const char* name;
            std::function<void(const fs::path& target)> atTheLastInstant;
            std::optional<std::string> left;  // at the target afterwards; none: nothing there
        } cases[] = {
            {"as it was", [](const fs::path&) {}, "new"},
            {"moved over",
             [](const fs::path& target) {
                 brimlark::writeFileAtomically(target.parent_path() / "theirs.mp4", "theirs");
                 fs::rename(target.parent_path() / "theirs.mp4", target);
             },
             "theirs"},
            {"written to", [](const fs::path& target) { std::ofstream(target, std::ios::app) << " and more"; },
             "old and more"},
            {"removed", [](const fs::path& target) { fs::remove(target); }, std::nullopt},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            TemporaryFolder dir;
            const auto movie = dir.path() / "take.mp4";
            brimlark::writeFileAtomically(movie, "old");
            const auto before = brimlark::fileIdentity(movie);
            ASSERT_TRUE(before);
            brimlark::FileReplacement next(movie);
            next.write("new");
            CommitSeam seam({.beforeSwap = c.atTheLastInstant, .withoutExchange = !exchange});
            EXPECT_EQ(next.commitReplacing(*before), c.left == "new");
            EXPECT_EQ(next.committed(), c.left == "new");
            if (c.left) {
                EXPECT_EQ(brimlark::readFile(movie), *c.left);
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), c.left ? 1 : 0)
                << "the new version or the old one stayed beside";
        }
    }
    // A link at the target is told of by the file it names: the link is replaced, that file stays.
    TemporaryFolder dir;
    fs::create_directory(dir.path() / "elsewhere");
    brimlark::writeFileAtomically(dir.path() / "elsewhere" / "take.mp4", "old");
    fs::create_symlink("elsewhere/take.mp4", dir.path() / "take.mp4");
    brimlark::FileReplacement next(dir.path() / "take.mp4");
    next.write("new");
    EXPECT_TRUE(next.commitReplacing(*brimlark::fileIdentity(dir.path() / "elsewhere" / "take.mp4")));
    EXPECT_FALSE(fs::is_symlink(dir.path() / "take.mp4"));
    EXPECT_EQ(brimlark::readFile(dir.path() / "take.mp4"), "new");
    EXPECT_EQ(brimlark::readFile(dir.path() / "elsewhere" / "take.mp4"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// Files renamed at the target between the swap and the swap back leave someone's file at the
// temporary's name, which a sweep takes as a leftover: it goes to a visible name instead, and
// nothing but the new version is ever removed.
TEST(FileReplacement, WhatIsLeftAtTheTemporaryNameGoesToAVisibleName) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& target)> beforeSwap, afterSwap;
        bool putBack;  // whether the swap back succeeds
        std::string recoveredHolds;
        bool recoveredIsExpected;  // the file the replacement was told of, by identity
    };
    const auto swapWith = [](const char* name) {
        return [name](const fs::path& target) {
            ASSERT_EQ(::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, (target.parent_path() / name).c_str(),
                                  RENAME_EXCHANGE),
                      0);
        };
    };
    const auto swapWithOther = swapWith("other.mp4");
    const Case cases[] = {
        {"two names swapped back and forth", swapWithOther, swapWithOther, true, "old", true},
        {"the target removed after the swap", swapWithOther, [](const fs::path& t) { fs::remove(t); }, false, "other",
         false},
        {"a third file swapped in after the swap", swapWithOther, swapWith("third.mp4"), true, "third", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder dir;
        const auto movie = dir.path() / "take.mp4";
        brimlark::writeFileAtomically(movie, "old");
        brimlark::writeFileAtomically(dir.path() / "other.mp4", "other");
        brimlark::writeFileAtomically(dir.path() / "third.mp4", "third");
        const auto before = brimlark::fileIdentity(movie);
        brimlark::FileReplacement next(movie);
        next.write("new");
        CommitSeam seam({.beforeSwap = c.beforeSwap, .afterSwap = c.afterSwap});
        if (c.putBack) {
            EXPECT_FALSE(next.commitReplacing(*before));
        } else {
            try {
                next.commitReplacing(*before);
                ADD_FAILURE() << "committed";
            } catch (const brimlark::Error& error) {
                EXPECT_NE(error.message().find("it is at " + next.recovered().value_or("?").string()),
                          std::string::npos)
                    << error.message();
            }
        }
        ASSERT_TRUE(next.recovered());
        const std::string name = next.recovered()->filename();
        EXPECT_TRUE(name.starts_with("take (recovered ") && name.ends_with(").mp4")) << name;
        EXPECT_EQ(brimlark::readFile(*next.recovered()), c.recoveredHolds);
        EXPECT_EQ(next.recoveredIsExpected(), c.recoveredIsExpected);
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(brimlark::hasTemporaryFileName(entry.path())) << entry.path();
    }
}

// However long the target's name, the file rescued from the temporary's name gets a name the folder
// takes, so the next sweep never finds it under the temporary's: the stem is cut before a character,
// never through one, leaving room for the time and for a number when that name is taken; where not
// one character of it fits, the name is "recovered <time>" alone.
TEST(FileReplacement, TheRecoveredNameFitsTheFolderHoweverLongTheTargetsName) {
    const auto repeated = [](std::string_view piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    struct Case {
        const char* name;
        std::string stem, extension;
        bool keepsStem;  // whether the name begins with (a cut of) the stem
    } cases[] = {
        {"a 223-byte name", std::string(219, 'a'), "mp4", true},
        {"a 224-byte name", std::string(220, 'a'), "mp4", true},
        {"a 250-byte name", std::string(246, 'a'), "mp4", true},
        {"a 255-byte name", std::string(251, 'a'), "mp4", true},
        {"a title of 75 CJK characters", repeated("\u9332", 75), "mp4", true},
        {"CJK after one ASCII byte", "a" + repeated("\u9332", 75), "mp4", true},
        {"CJK after two ASCII bytes", "ab" + repeated("\u9332", 75), "mov", true},
        {"four-byte characters", repeated("\U0001F3AC", 60), "mp4", true},
        {"an extension no stem fits beside", "take", std::string(225, 'e'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder dir;
        const long limit = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
        if (limit < 255) GTEST_SKIP() << "the temporary folder takes names of " << limit << " bytes only";
        const auto movie = dir.path() / (c.stem + "." + c.extension);
        const auto swapWithOther = [&](const fs::path&) {
            ASSERT_EQ(::renameat2(AT_FDCWD, movie.c_str(), AT_FDCWD, (dir.path() / "other").c_str(), RENAME_EXCHANGE),
                      0);
        };
        // The second time, the names the first took its form from are taken for this second and the next.
        std::vector<std::string> taken;
        std::string before, after;  // the first name round its time
        for (const std::string old : {"first original", "second original"}) {
            std::ofstream(movie, std::ios::trunc) << old;
            std::ofstream(dir.path() / "other", std::ios::trunc) << "other";
            const auto identity = brimlark::fileIdentity(movie);
            // A name of its own: the default one carries the target's extension, too long in one case.
            brimlark::FileReplacement next(movie, {.name = ".tmp-0F8FAD5B-D9CB-469F-A165-70867728950E.mp4"});
            next.write("new");
            CommitSeam seam({.beforeSwap = swapWithOther, .afterSwap = [&](const fs::path& target) {
                                 swapWithOther(target);
                                 const auto now = std::chrono::system_clock::now();
                                 for (const auto at : {now, now + std::chrono::seconds(1)}) {
                                     if (before.empty() && after.empty()) break;
                                     const std::string name =
                                         before + brimlark::formatLocalTime(at, "%Y-%m-%d %H-%M-%S") + after;
                                     if (!fs::exists(dir.path() / name)) {
                                         std::ofstream(dir.path() / name) << "taken";
                                         taken.push_back(name);
                                     }
                                 }
                             }});
            EXPECT_FALSE(next.commitReplacing(*identity));
            ASSERT_TRUE(next.recovered());
            const std::string name = next.recovered()->filename();
            EXPECT_EQ(brimlark::readFile(*next.recovered()), old) << name;
            EXPECT_TRUE(next.recoveredIsExpected());
            EXPECT_LE(name.size(), static_cast<size_t>(limit));
            EXPECT_FALSE(name.starts_with(".")) << name;
            const size_t time = name.rfind("recovered ");
            ASSERT_NE(time, std::string::npos) << name;
            if (c.keepsStem) {
                ASSERT_GE(time, 2u) << name;
                const std::string head = name.substr(0, time - 2);  // before " ("
                EXPECT_FALSE(head.empty());
                EXPECT_TRUE(c.stem.starts_with(head)) << name;
                if (head.size() < c.stem.size()) {
                    EXPECT_NE(static_cast<unsigned char>(c.stem[head.size()]) & 0xC0, 0x80)
                        << "cut through a character: " << name;
                    EXPECT_GE(name.size() + 12, static_cast<size_t>(limit)) << "cut shorter than needed: " << name;
                }
            } else {
                EXPECT_EQ(time, 0u) << name;
            }
            if (before.empty() && after.empty()) {
                before = name.substr(0, time + 10);
                after = name.substr(time + 29);
            } else {
                EXPECT_TRUE(name.starts_with(before)) << name;
            }
        }
        EXPECT_FALSE(taken.empty());
        for (const std::string& name : taken) EXPECT_EQ(brimlark::readFile(dir.path() / name), "taken") << name;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(brimlark::hasTemporaryFileName(entry.path())) << entry.path();
    }
}

// The sweep spares the files the sweeping operation reads or writes, whatever their names and
// whichever name it knows them by.
TEST(FileReplacement, SweepsSpareTheFilesTheOperationUses) {
    TemporaryFolder dir;
    const std::string source = ".export-0F8FAD5B-D9CB-469F-A165-70867728950E.mp4";
    const std::string leftover = ".export-3B1C2F5E-77A0-4C1D-9E2B-5A6F7C8D9E0F.mp4";
    const struct timespec old[2] = {{0, 0}, {0, 0}};
    for (const std::string& name : {source, leftover}) {
        std::ofstream(dir.path() / name) << "a movie";
        ::utimensat(AT_FDCWD, (dir.path() / name).c_str(), old, 0);
    }
    fs::create_symlink(source, dir.path() / "movie.mp4");
    EXPECT_EQ(brimlark::removeAbandonedReplacements(dir.path(), {"export"}, {dir.path() / "movie.mp4"}), 1);
    EXPECT_TRUE(fs::exists(dir.path() / source));
    EXPECT_FALSE(fs::exists(dir.path() / leftover));
    EXPECT_TRUE(brimlark::hasTemporaryFileName(source));
    for (const char* name : {"take.mp4", ".take.mp4", ".export-notes.mp4", ".-0F8FAD5B-D9CB-469F-A165-70867728950E"})
        EXPECT_FALSE(brimlark::hasTemporaryFileName(name)) << name;
}

// A termination signal that arrives the moment a temporary is created removes it. The child is
// traced from system call to system call; as soon as the call that created a file in the folder
// returns, SIGTERM is handed to it, which runs its handler before any further instruction of its own.
TEST(FileReplacement, ASignalTheMomentTheTemporaryIsCreatedRemovesIt) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "a caller's name" : "a drawn name");
        TemporaryFolder dir;
        const auto movie = dir.path() / "take.mp4";
        const auto entries = [&] { return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()); };
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
            brimlark::installTerminationCleanup();
            ::raise(SIGSTOP);  // until the parent follows the system calls
            brimlark::FileReplacement::Options options{.tag = "brimlark-edit"};
            if (named) options.name = ".brimlark-edit-0F8FAD5B-D9CB-469F-A165-70867728950E.mp4";
            brimlark::FileReplacement replacement(movie, options);
            ::_exit(0);  // the signal ends it first
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "this machine allows no tracing";
        ASSERT_TRUE(WIFSTOPPED(status));
        ASSERT_EQ(::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL), 0);
        int deliver = 0;  // the signal the child is resumed with
        bool sent = false, entering = true;
        for (;;) {
            ASSERT_EQ(::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(std::intptr_t(deliver))), 0);
            deliver = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            if (WIFEXITED(status) || WIFSIGNALED(status)) break;
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                deliver = WSTOPSIG(status);  // a signal of its own (the handler raises it again to end)
                continue;
            }
            entering = !entering;  // system call stops come in pairs: entry, then exit
            if (!entering && !sent && entries() > 0) {
                deliver = SIGTERM;
                sent = true;
            }
        }
        EXPECT_TRUE(sent) << "the child created nothing";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        EXPECT_EQ(entries(), 0) << "the temporary stayed behind";
    }
}

// Under a TerminationStop a signal asks the work to stop and ends nothing yet; once the work has
// ended the process ends by that signal, through the action that was in place before (here the
// removal of registered temporaries). A signal the program was started to ignore stays ignored,
// and without a signal the earlier actions are simply back.
TEST(TerminationStop, ASignalStopsTheWorkThenEndsTheProcessAsItWouldHave) {
    TemporaryFolder dir;
    const auto temporary = dir.path() / "partial.mp4";
    EXPECT_EXIT(
        {
            brimlark::installTerminationCleanup();
            std::ofstream(temporary) << "half a movie";
            brimlark::RemovedOnTermination mark(temporary);
            brimlark::TerminationStop quit;
            ::raise(SIGTERM);
            while (!quit.token().stop_requested()) std::this_thread::yield();
            std::fprintf(stderr, "the work ended first\n");
            quit.endIfSignalled();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "the work ended first");
    EXPECT_FALSE(fs::exists(temporary));

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    {
        brimlark::TerminationStop quit;
        struct sigaction during {};
        ::sigaction(SIGHUP, nullptr, &during);
        EXPECT_EQ(during.sa_handler, SIG_IGN);
        quit.endIfSignalled();
        EXPECT_FALSE(quit.token().stop_requested());
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
    ::sigaction(SIGHUP, &before, nullptr);
}

// A store's path may hold anything: only a regular file is read, never waited on
// nor read without end. (A reader that still waits on the FIFO after the generous
// deadline is let go by opening the other end, and fails the case.)
TEST(ReadFile, ReadsOnlyRegularFilesUpToTheLimit) {
    TemporaryFolder dir;
    brimlark::writeFileAtomically(dir.path() / "store.json", "0123456789");
    fs::create_symlink(dir.path() / "store.json", dir.path() / "linked.json");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir.path() / "device.json");
    fs::create_directory(dir.path() / "folder.json");
    struct Case {
        const char* name;
        std::size_t limit;
        long error;  // 0: read
    } cases[] = {
        {"store.json", 10, 0}, {"linked.json", 64, 0},   {"store.json", 9, EFBIG},
        {"fifo.json", 64, EINVAL}, {"device.json", 64, EINVAL}, {"folder.json", 64, EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / c.name;
        EXPECT_TRUE(brimlark::testing::returnsWithoutWaitingOn(path, [&] {
            try {
                EXPECT_EQ(brimlark::readFile(path, c.limit), "0123456789");
                EXPECT_EQ(c.error, 0);
            } catch (const brimlark::Error& e) {
                EXPECT_EQ(e.code(), c.error) << e.message();
                EXPECT_NE(e.message().find(path.string()), std::string::npos) << e.message();
            }
        })) << "the read waited";
    }
}

// An entry of a folder others can write to is read only as itself: a symbolic link put at its
// name is refused, not followed; a name a person gives may be a link to the file.
TEST(ReadFile, LinksAreFollowedOnlyWhenAllowed) {
    TemporaryFolder dir;
    brimlark::writeFileAtomically(dir.path() / "entry.png", "picture");
    fs::create_symlink(dir.path() / "entry.png", dir.path() / "linked.png");
    for (const auto& [name, links, error] : {std::tuple{"entry.png", brimlark::Links::refuse, 0},
                                             std::tuple{"linked.png", brimlark::Links::follow, 0},
                                             std::tuple{"linked.png", brimlark::Links::refuse, ELOOP}}) {
        SCOPED_TRACE(name);
        errno = 0;
        const int fd = brimlark::tryOpenRegularFile(dir.path() / name, links);
        EXPECT_EQ(fd < 0 ? errno : 0, error);
        if (fd >= 0) ::close(fd);
    }
}
