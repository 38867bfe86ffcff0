#pragma once
// Small file systems for one test, never on the machine's own mounts. The calling
// thread moves into a mount namespace of its own in which every mount is private
// (threads and processes it starts from then on share it), so what the test mounts
// there is seen by it and its children alone, and nothing reaches the real folders.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <system_error>

namespace brimlark::testing {

// False when the system refuses (a test without the privilege skips).
inline bool enterPrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs of `bytes` at `folder`, made inside `owner` (a test's own temporary folder,
// never "" or "/"); unmounted again when this goes. Call enterPrivateMountNamespace first.
class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& owner, const std::filesystem::path& folder, std::uintmax_t bytes) {
        const std::filesystem::path inside = folder.lexically_normal().lexically_relative(owner.lexically_normal());
        if (owner.empty() || owner == owner.root_path() || !std::filesystem::is_directory(owner) || inside.empty() ||
            *inside.begin() == ".." || *inside.begin() == ".")
            return;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string size = "size=" + std::to_string(bytes);
        if (!ec && ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0) folder_ = folder;
    }
    ~SmallFileSystem() {
        if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return !folder_.empty(); }

    // Room left for writing, in bytes.
    std::uintmax_t room() const {
        struct statvfs info {};
        if (::statvfs(folder_.c_str(), &info) != 0) return 0;
        return static_cast<std::uintmax_t>(info.f_bavail) * info.f_frsize;
    }

    // Writes a file "filler" at the top that takes all of the room but `leave` bytes.
    void fillLeaving(std::uintmax_t leave) const {
        const std::uintmax_t left = room();
        if (left <= leave) return;
        std::ofstream filler(folder_ / "filler", std::ios::binary | std::ios::app);
        const std::string block(4096, '\0');
        for (std::uintmax_t written = 0; written + block.size() <= left - leave && filler; written += block.size())
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    }

private:
    std::filesystem::path folder_;
};

} // namespace brimlark::testing
