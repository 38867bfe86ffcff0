#include "FileReplacement.h"

#include "Error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace brimlark {

mode_t documentMode() {
    // umask() can only be read by setting it, which races with threads creating files;
    // the kernel publishes it in /proc/self/status since Linux 4.7.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            unsigned long mask = std::strtoul(line.c_str() + 6, nullptr, 8);
            return static_cast<mode_t>(0666 & ~mask);
        }
    }
    return 0644;  // the common umask 022
}

FileReplacement::FileReplacement(std::filesystem::path target) : FileReplacement(std::move(target), Options{}) {}

FileReplacement::FileReplacement(std::filesystem::path target, Options options) : target_(std::move(target)) {
    const auto folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    const std::string extension = target_.extension().string();
    std::string pattern =
        (folder / ("." + target_.stem().string() + extension + "." + options.tag + "-XXXXXX" + extension)).string();
    fd_ = ::mkostemps(pattern.data(), static_cast<int>(extension.size()), O_CLOEXEC);  // O_EXCL, 0600
    if (fd_ < 0) throw Error::fromErrno(errno, "Could not create a temporary file in " + folder.string());
    temporary_ = pattern;
    const mode_t mode = options.mode.value_or(documentMode());
    if (::fchmod(fd_, mode) != 0) {
        const int saved = errno;
        discard();
        throw Error::fromErrno(saved, "Could not set the mode of " + temporary_.string());
    }
}

FileReplacement::~FileReplacement() {
    if (!committed_) discard();
}

void FileReplacement::write(std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error::fromErrno(errno, "Could not write " + target_.string());
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

void FileReplacement::commit() {
    if (committed_) return;
    if (fd_ < 0) throw Error("POSIX", EBADF, "The replacement for " + target_.string() + " was discarded.");
    // fsync on our descriptor flushes the file's data whichever descriptor wrote it.
    if (::fsync(fd_) != 0) throw Error::fromErrno(errno, "Could not flush " + target_.string());
    const int closeResult = ::close(fd_);
    fd_ = -1;
    if (closeResult != 0) throw Error::fromErrno(errno, "Could not close " + target_.string());
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw Error::fromErrno(errno, "Could not replace " + target_.string());
    committed_ = true;
    syncFolder(target_.has_parent_path() ? target_.parent_path() : std::filesystem::path("."));
}

void FileReplacement::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
}

void syncFolder(const std::filesystem::path& folder) noexcept {
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace brimlark
