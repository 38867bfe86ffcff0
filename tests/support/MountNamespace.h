#pragma once
// For tests that need file systems of their own (a second disk, a folder made read-only): the
// test runs again in a child of this binary, under unshare(1) in a mount namespace of its own
// with private propagation, so every mount it makes is seen by that process alone and ends with
// it. Read-only comes from the mount, not from file modes, which root passes through.
//
//     TEST_F(Suite, Name) {
//         if (!inOwnMountNamespace()) return runInOwnMountNamespace();
//         const ScopedMount disk = ScopedMount::tmpfs(home / "disk");
//         ...
//     }

#include "platform/system/Process.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace brimlark::testing {

// Set for the run in the namespace: the mount namespace it was started from ("mnt:[…]").
inline constexpr const char* kInMountNamespaceVariable = "BRIMLARK_TEST_IN_MOUNT_NAMESPACE";

inline std::string mountNamespace() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/ns/mnt", error).string();
}

// Whether this process is the test's run in a mount namespace of its own: started for one, and
// really in another than the one it was started from (whatever the variable says).
inline bool inOwnMountNamespace() {
    const char* startedFrom = std::getenv(kInMountNamespaceVariable);
    const std::string own = mountNamespace();
    return startedFrom && !own.empty() && own != startedFrom;
}

// Runs the current test again, alone, inside a mount namespace of its own (a user namespace too
// when not root), and fails here with its output when it fails there, runs no test, or hangs
// past a generous deadline. Skipped where no such namespace can be made.
inline void runInOwnMountNamespace() {
    if (std::getenv(kInMountNamespaceVariable)) GTEST_FAIL() << "started for a mount namespace of its own, but not in one";
    std::vector<std::string> unshare = {"--mount", "--propagation", "private"};
    if (::geteuid() != 0) unshare.insert(unshare.begin(), "--map-root-user");
    std::vector<std::string> probe = unshare;
    probe.push_back("true");
    if (!platform::runProcess("unshare", probe, {.timeout = std::chrono::minutes(1)}).succeeded())
        GTEST_SKIP() << "a mount namespace of the test's own cannot be made here";
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> arguments = unshare;
    arguments.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    arguments.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    const platform::ProcessResult result = platform::runProcess(
        "unshare", arguments,
        {.timeout = std::chrono::minutes(3), .environment = {{kInMountNamespaceVariable, mountNamespace()}}});
    EXPECT_FALSE(result.timedOut) << "the test hung in its mount namespace\n" << result.standardOutput;
    EXPECT_TRUE(result.succeeded() && result.standardOutput.find("[  PASSED  ] 1 test") != std::string::npos)
        << result.standardOutput << result.standardError;
}

// A mount on a folder under the system's temporary folder, made in the test's own mount namespace
// and taken off (detached) when it ends, before the folder itself is removed.
class ScopedMount {
public:
    // An empty tmpfs: a second file system.
    static ScopedMount tmpfs(const std::filesystem::path& folder) {
        ScopedMount mount(folder);
        mount.stack(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=0755"), "tmpfs on");
        return mount;
    }
    // The folder as it is, bound onto itself read-only: every write under it fails with EROFS.
    static ScopedMount readOnly(const std::filesystem::path& folder) {
        ScopedMount mount(folder);
        mount.stack(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), "a bind of");
        // A remount keeps the flags the kernel locked on the mount it came from.
        struct statvfs facts {};
        if (::statvfs(folder.c_str(), &facts) != 0) mount.fail("read the mount flags of");
        unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
        for (const auto& [have, keep] : {std::pair{ST_NOSUID, MS_NOSUID}, std::pair{ST_NODEV, MS_NODEV},
                                        std::pair{ST_NOEXEC, MS_NOEXEC}, std::pair{ST_NOATIME, MS_NOATIME},
                                        std::pair{ST_NODIRATIME, MS_NODIRATIME}, std::pair{ST_RELATIME, MS_RELATIME}})
            if (facts.f_flag & have) flags |= keep;
        if (::mount(nullptr, folder.c_str(), nullptr, flags, nullptr) != 0) mount.fail("remount read-only");
        return mount;
    }

    ScopedMount(ScopedMount&& other) noexcept : folder_(std::move(other.folder_)), mounted_(other.mounted_) {
        other.mounted_ = 0;
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    ScopedMount& operator=(ScopedMount&&) = delete;
    ~ScopedMount() {
        for (; mounted_ > 0; --mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }

private:
    // Only an existing folder strictly under the temporary folder, and only in a namespace of our own.
    explicit ScopedMount(const std::filesystem::path& folder) {
        if (!inOwnMountNamespace()) throw std::runtime_error("mounts are made only in the test's own mount namespace");
        const std::filesystem::path temporary = std::filesystem::canonical(std::filesystem::temp_directory_path());
        folder_ = std::filesystem::canonical(folder);
        const auto [end, rest] = std::mismatch(temporary.begin(), temporary.end(), folder_.begin(), folder_.end());
        if (end != temporary.end() || rest == folder_.end() || !std::filesystem::is_directory(folder_))
            throw std::runtime_error("not a folder under the temporary folder: " + folder.string());
    }
    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error(std::string("could not ") + what + " " + folder_.string() + ": " + std::strerror(errno));
    }
    // A mount that lays one more file system over the folder.
    void stack(int status, const char* what) {
        if (status != 0) fail((std::string("mount ") + what).c_str());
        ++mounted_;
    }

    std::filesystem::path folder_;
    int mounted_ = 0;  // mounts stacked on the folder, each taken off once
};

} // namespace brimlark::testing
