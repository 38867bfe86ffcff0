#pragma once
// A FAT file system for one test, mounted through FUSE (fusefat on an image made by mkfs.vfat):
// no file modes at all, so every chmod on it fails (ENOSYS), as on a memory card or a stick a
// person records onto. The kernel's own FAT driver is not available everywhere (not in every
// container or virtual machine), FUSE is. Call enterPrivateMountNamespace first: the mount is
// seen by the test and its children alone, and is taken off again when this goes.

#include "platform/system/Process.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace brimlark::testing {

class FatFileSystem {
public:
    // A FAT of `bytes` at `folder`, its image beside it, both inside `owner` (a test's own
    // temporary folder, never "" or "/"). mounted() says whether it came up; why() why not.
    FatFileSystem(const std::filesystem::path& owner, const std::filesystem::path& folder, std::uintmax_t bytes) {
        namespace fs = std::filesystem;
        const fs::path inside = folder.lexically_normal().lexically_relative(owner.lexically_normal());
        if (owner.empty() || owner == owner.root_path() || !fs::is_directory(owner) || inside.empty() ||
            *inside.begin() == ".." || *inside.begin() == ".") {
            why_ = "not a folder inside the test's own: " + folder.string();
            return;
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        image_ = owner / (".fat-" + folder.filename().string() + ".img");
        const auto run = [this](const std::string& tool, const std::vector<std::string>& arguments) {
            try {
                const auto result = platform::runProcess(tool, arguments, {.timeout = std::chrono::minutes(1)});
                if (!result.succeeded()) why_ = tool + " failed: " + result.standardError;
                return result.succeeded();
            } catch (const std::exception& error) {
                why_ = tool + " could not be run: " + error.what();
                return false;
            }
        };
        if (ec || !run("truncate", {"-s", std::to_string(bytes), image_.string()}) ||
            !run("mkfs.vfat", {image_.string()}))
            return;
        // In the foreground on a thread of ours, so that it surely ends with this (a daemon would
        // keep the test's mount namespace alive).
        server_ = std::jthread([this, folder](std::stop_token stop) {
            served_ = platform::runProcess("fusefat", {"-f", "-o", "rw+", image_.string(), folder.string()},
                                           {.stop = stop});
        });
        for (int tries = 0; tries < 500 && !onFuse(folder); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (onFuse(folder)) {
            folder_ = folder;
            return;
        }
        server_.request_stop();
        server_.join();
        why_ = "fusefat did not mount " + folder.string() + ": " + served_.standardError;
    }
    ~FatFileSystem() {
        if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
        if (server_.joinable()) {
            server_.request_stop();
            server_.join();
        }
        std::error_code ignored;
        if (!image_.empty()) std::filesystem::remove(image_, ignored);
    }
    FatFileSystem(const FatFileSystem&) = delete;
    FatFileSystem& operator=(const FatFileSystem&) = delete;

    // Whether this machine can mount FUSE file systems at all (a container may have no /dev/fuse).
    static bool possibleHere() { return ::access("/dev/fuse", R_OK | W_OK) == 0; }

    bool mounted() const { return !folder_.empty(); }
    const std::string& why() const { return why_; }

private:
    static bool onFuse(const std::filesystem::path& folder) {
        struct statfs facts {};
        constexpr long kFuseMagic = 0x65735546;
        return ::statfs(folder.c_str(), &facts) == 0 && facts.f_type == kFuseMagic;
    }

    std::filesystem::path image_;
    std::filesystem::path folder_;
    std::string why_;
    platform::ProcessResult served_;
    std::jthread server_;
};

} // namespace brimlark::testing
