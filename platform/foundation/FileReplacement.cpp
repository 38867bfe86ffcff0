#include "FileReplacement.h"

#include "Error.h"
#include "Uuid.h"

#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <ctime>
#include <dirent.h>
#include <sys/file.h>
#include <sys/random.h>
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

namespace {

// Characters for a temporary's name, as mkstemp uses them: letters and digits.
std::string randomNameCharacters(size_t count) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
        if (n < 0 && errno != EINTR) throw Error::fromErrno(errno, "Could not draw a temporary file name");
        if (n > 0) got += static_cast<size_t>(n);
    }
    for (char& c : bytes) c = kAlphabet[static_cast<unsigned char>(c) % (sizeof kAlphabet - 1)];
    return bytes;
}

} // namespace

// The path is registered for removal on termination before the file exists, so a signal at any
// moment after its creation removes it (a registered name that is not there yet is simply not
// found). False with errno set when it cannot be created; nothing stays registered then.
bool FileReplacement::createRegistered(const std::filesystem::path& path) {
    RemovedOnTermination mark(path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    fd_ = fd;
    temporary_ = path;
    onTermination_ = std::move(mark);
    return true;
}

FileReplacement::FileReplacement(std::filesystem::path target) : FileReplacement(std::move(target), Options{}) {}

FileReplacement::FileReplacement(std::filesystem::path target, Options options) : target_(std::move(target)) {
    const auto folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    if (options.name) {
        const std::string& name = *options.name;
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            throw Error::fromErrno(EINVAL, "Not a temporary file name: " + name);
        struct stat existing {};
        // Someone else's file of that name is never registered for removal, even for a moment.
        if (::lstat((folder / name).c_str(), &existing) == 0)
            throw Error::fromErrno(EEXIST, "Could not create a temporary file in " + folder.string());
        if (!createRegistered(folder / name))
            throw Error::fromErrno(errno, "Could not create a temporary file in " + folder.string());
    } else {
        const std::string extension = target_.extension().string();
        const std::string prefix = "." + target_.stem().string() + extension + "." + options.tag + "-";
        bool created = false;
        for (int attempt = 0; attempt < 100 && !created; ++attempt) {
            created = createRegistered(folder / (prefix + randomNameCharacters(6) + extension));
            if (!created && errno != EEXIST)
                throw Error::fromErrno(errno, "Could not create a temporary file in " + folder.string());
        }
        if (!created) throw Error::fromErrno(EEXIST, "Could not create a temporary file in " + folder.string());
    }
    ::flock(fd_, LOCK_EX);  // new and ours: nobody else holds it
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
    onTermination_.release();
    syncFolder(target_.has_parent_path() ? target_.parent_path() : std::filesystem::path("."));
}

void FileReplacement::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
    onTermination_.release();
}

namespace {

// Whether `name` is ".<stem><ext>.<tag>-XXXXXX<ext>", as FileReplacement makes it.
bool isReplacementName(const std::string& name, const std::string& tag) {
    if (name.empty() || name.front() != '.') return false;
    const std::string marker = "." + tag + "-";
    const auto at = name.rfind(marker);
    if (at == std::string::npos || at == 0) return false;
    const std::string rest = name.substr(at + marker.size());
    if (rest.size() < 6) return false;
    for (size_t i = 0; i < 6; ++i)
        if (!std::isalnum(static_cast<unsigned char>(rest[i]))) return false;
    const std::string extension = rest.substr(6);
    const std::string before = name.substr(0, at);
    return before.size() > extension.size() + 1 &&
           before.compare(before.size() - extension.size(), extension.size(), extension) == 0;
}

// Whether `name` is "<prefix><UUID>.<extension>".
bool isPrefixedTemporaryName(const std::string& name, const std::string& prefix) {
    constexpr size_t kUUIDLength = 36;
    if (prefix.empty() || name.size() < prefix.size() + kUUIDLength + 2 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = 0; i < kUUIDLength; ++i) {
        const char c = name[prefix.size() + i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    const std::string rest = name.substr(prefix.size() + kUUIDLength);
    return rest.size() >= 2 && rest.front() == '.';
}

// Whether `name` is ".<tag>-<UUID>.<extension>", a caller's name from editReplacementName.
bool isEditReplacementName(const std::string& name, const std::string& tag) {
    return isPrefixedTemporaryName(name, "." + tag + "-");
}

// A file is locked right after it is created; one this old is past that moment.
constexpr time_t kUnlockedGraceSeconds = 10;

} // namespace

std::string editReplacementName(const std::filesystem::path& target, const std::string& tag,
                                const std::string& fallbackExtension) {
    std::string extension = target.extension().string();
    extension = extension.size() > 1 ? extension.substr(1) : fallbackExtension;
    return "." + tag + "-" + makeUUIDString() + "." + extension;
}

namespace {

// The one sweep for leftovers of killed processes: the files of `folder` whose name `ours` accepts,
// plain files nobody holds locked, that `abandoned` judges by their facts. A file is locked a moment
// after its creation, so callers only take files older than that. The lock is kept until the unlink,
// and the name must still be that file's.
template <class Ours, class Abandoned>
int removeUnlockedLeftovers(const std::filesystem::path& folder, Ours ours, Abandoned abandoned) noexcept {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!ours(name)) continue;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && abandoned(info, ::time(nullptr) - info.st_mtime) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat now {};
            if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == info.st_ino &&
                now.st_dev == info.st_dev && ::unlinkat(dirFd, name.c_str(), 0) == 0)
                ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

} // namespace

int removeAbandonedReplacements(const std::filesystem::path& folder, const std::vector<std::string>& tags) noexcept {
    return removeUnlockedLeftovers(
        folder,
        [&](const std::string& name) {
            for (const std::string& tag : tags)
                if (isReplacementName(name, tag) || isEditReplacementName(name, tag)) return true;
            return false;
        },
        [](const struct stat&, time_t age) { return age >= kUnlockedGraceSeconds; });
}

int removeAbandonedTemporaries(const std::filesystem::path& folder, const std::string& prefix,
                               std::chrono::seconds unusedFor) noexcept {
    return removeUnlockedLeftovers(
        folder, [&](const std::string& name) { return isPrefixedTemporaryName(name, prefix); },
        [&](const struct stat& info, time_t age) {
            return age >= kUnlockedGraceSeconds && (info.st_size == 0 || age >= unusedFor.count());
        });
}

PrivateFile createPrivateFile(const std::filesystem::path& folder, const std::string& prefix,
                              const std::string& extension) {
    // A new UUID is never taken, short of a broken random source: a few tries, then the error.
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path path = folder / (prefix + makeUUIDString() + "." + extension);
        RemovedOnTermination mark(path);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return {path, fd, std::move(mark)};
        if (errno != EEXIST || attempt >= 3)
            throw Error::fromErrno(errno, "Could not create a temporary file in " + folder.string());
    }
}

namespace {
FileIdentity identityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}
} // namespace

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return identityOf(info);
}

std::optional<FileIdentity> fileIdentity(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return identityOf(info);
}

bool isMarkedReadOnly(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

void syncFolder(const std::filesystem::path& folder) noexcept {
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace brimlark
