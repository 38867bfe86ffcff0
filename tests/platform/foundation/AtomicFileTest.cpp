#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/foundation/TerminationCleanup.h"
#include "support/FifoWait.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <csignal>
#include <cstdint>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <sys/stat.h>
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
