#include "FileReplacement.h"

#include "Error.h"
#include "FileMove.h"
#include "Time.h"
#include "Uuid.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <ctime>
#include <dirent.h>
#include <sys/file.h>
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

// Whether a failed chmod's `error` says that the file system cannot hold the mode asked for,
// rather than that something went wrong: only for a file we have just made, which we could
// change anywhere else.
bool cannotHoldModes(int error) {
    return error == ENOSYS || error == EPERM || error == EOPNOTSUPP || error == ENOTSUP;
}

ReplacementCommitSeam& commitSeam() {
    static ReplacementCommitSeam seam;
    return seam;
}

} // namespace

void setReplacementCommitSeamForTesting(ReplacementCommitSeam seam) { commitSeam() = std::move(seam); }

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
        // A new UUID is never taken, short of a broken random source: a few tries, then the error.
        const std::string extension = target_.extension().string();
        for (int attempt = 0;; ++attempt) {
            if (createRegistered(folder / ("." + options.tag + "-" + makeUUIDString() + extension))) break;
            if (errno != EEXIST || attempt >= 3)
                throw Error::fromErrno(errno, "Could not create a temporary file in " + folder.string());
        }
    }
    ::flock(fd_, LOCK_EX);  // new and ours: nobody else holds it
    const mode_t mode = options.mode.value_or(documentMode());
    if (::fchmod(fd_, mode) != 0 && (options.modeRequired || !cannotHoldModes(errno))) {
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

void FileReplacement::flushAndClose() {
    if (fd_ < 0) throw Error("POSIX", EBADF, "The new version of " + target_.string() + " was discarded.");
    // fsync on our descriptor flushes the file's data whichever descriptor wrote it; a writer that
    // renamed its own finished file over the temporary one flushed that file itself.
    if (::fsync(fd_) != 0) throw Error::fromErrno(errno, "Could not flush " + target_.string());
    const int closeResult = ::close(fd_);
    fd_ = -1;
    if (closeResult != 0) throw Error::fromErrno(errno, "Could not close " + target_.string());
}

void FileReplacement::commit() {
    if (committed_) return;
    flushAndClose();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw Error::fromErrno(errno, "Could not replace " + target_.string());
    committed_ = true;
    onTermination_.release();
    syncFolder(target_.has_parent_path() ? target_.parent_path() : std::filesystem::path("."));
}

Error newFileTakenError(const std::filesystem::path& target) {
    return Error("POSIX", EEXIST,
                 target.string() +
                     " is already there, so nothing was written over it. Name a new file for the result, or move "
                     "that one away first.");
}

std::filesystem::path FileReplacement::commitAsNew(NewName naming) {
    flushAndClose();
    std::filesystem::path landed = target_;
    if (naming == NewName::exactly) {
        const std::error_code error = moveWithoutReplacing(temporary_, target_);
        if (error == std::errc::file_exists) throw newFileTakenError(target_);
        if (error) throw Error::fromErrno(error.value(), "Could not name " + target_.string());
    } else {
        std::string extension = target_.extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        // In the target's own folder as given, so a bare name stays one.
        landed = moveToFreeName(temporary_, target_.parent_path(), target_.stem().string(), extension);
    }
    committed_ = true;
    onTermination_.release();
    syncFolder(target_.has_parent_path() ? target_.parent_path() : std::filesystem::path("."));
    return landed;
}

bool FileReplacement::commitReplacing(const FileIdentity& expected) {
    if (committed_) return true;
    flushAndClose();
    // By name: a writer may have renamed its own finished file over the temporary one.
    const auto written = fileIdentity(temporary_);
    if (!written) throw Error::fromErrno(errno, "Could not look at the new version of " + target_.string());
    const auto folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    const ReplacementCommitSeam& seam = commitSeam();
    if (seam.beforeSwap) seam.beforeSwap(target_);
    // From the swap on, the temporary's name may hold someone else's file for a moment, which a
    // termination signal must not remove: a new version left there is the next sweep's.
    onTermination_.release();
    errno = EINVAL;
    if (seam.withoutExchange ||
        ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) {  // nothing at the target any more: nothing of it to replace
            discard();
            return false;
        }
        if (errno != EINVAL && errno != ENOSYS) throw Error::fromErrno(errno, "Could not replace " + target_.string());
        // The file system cannot swap two names. Refusing would take every in-place edit away on
        // it, so the check comes as late as it can: right before the rename.
        if (fileIdentity(target_) != expected) {
            discard();
            return false;
        }
        if (::rename(temporary_.c_str(), target_.c_str()) != 0)
            throw Error::fromErrno(errno, "Could not replace " + target_.string());
        committed_ = true;
        syncFolder(folder);
        return true;
    }
    if (seam.afterSwap) seam.afterSwap(target_);
    // The target is the new version now, and the temporary's name what the target was.
    if (fileIdentity(temporary_) == expected) {
        committed_ = true;
        ::unlink(temporary_.c_str());
        syncFolder(folder);
        return true;
    }
    // Someone else's file: back to its place as it came, and the new version goes.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        const auto rescued = rescueFromTemporaryName(expected);
        syncFolder(folder);
        throw Error::fromErrno(error, target_.filename().string() + " was replaced while the edit was saved, and " +
                                          "what was moved there could not be put back" +
                                          (rescued ? ": it is at " + rescued->string() : std::string()));
    }
    // Files renamed at the target since the swap leave whatever was there at the temporary's name
    // (the original among them, when two names are swapped back and forth). Only our new version
    // goes; anything else is moved to a name no sweep takes.
    if (fileIdentity(temporary_) != written) rescueFromTemporaryName(expected);
    syncFolder(folder);
    discard();
    return false;
}

std::optional<std::filesystem::path> FileReplacement::rescueFromTemporaryName(const FileIdentity& expected) {
    const std::filesystem::path at = temporary_;
    temporary_.clear();  // not ours: never removed by this replacement, whatever happens below
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) return std::nullopt;  // nothing there to keep
    const auto isExpected = [&expected](const struct stat& file) {
        return static_cast<std::uint64_t>(file.st_dev) == expected.device &&
               static_cast<std::uint64_t>(file.st_ino) == expected.inode;
    };
    const auto folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    std::string extension = target_.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    const std::string recovered =
        "recovered " + formatLocalTime(std::chrono::system_clock::now(), "%Y-%m-%d %H-%M-%S");
    // Every name leaves room for the longest number firstFreeName may add. The target's stem comes
    // first, cut before a character where it is too long (a title of 75 CJK characters is 225 bytes);
    // where not one character of it fits, or the file system refuses what its limit allowed, a
    // shorter name without it: any visible name is better than the temporary's, which is swept.
    const std::size_t numberBytes = ("-" + std::to_string(kMaxNumberedNames)).size();
    const std::size_t limit = fileNameLimit(folder);
    const std::size_t room = limit > numberBytes ? limit - numberBytes : 0;
    const auto length = [](const std::string& stemPart, const std::string& extensionPart) {
        return stemPart.size() + (extensionPart.empty() ? 0 : 1 + extensionPart.size());
    };
    const std::string stem = target_.stem().string(), tail = " (" + recovered + ")";
    std::vector<std::pair<std::string, std::string>> names;  // stem and extension, in the order tried
    if (const std::size_t used = length(tail, extension); used < room)
        if (const auto head = cutAtCharacterBoundary(stem, room - used); !head.empty())
            names.emplace_back(std::string(head) + tail, extension);
    names.emplace_back(recovered, extension);
    if (!extension.empty()) names.emplace_back(recovered, "");
    for (const auto& [name, ext] : names) {
        if (length(name, ext) > room) continue;
        try {
            recovered_ = moveToFreeName(at, folder, name, ext);
            struct stat moved {};
            recoveredIsExpected_ = ::lstat(recovered_->c_str(), &moved) == 0 && isExpected(moved);
            return recovered_;
        } catch (const Error&) {
            // Too long after all, no free name of this form, or refused: the next, shorter one.
        }
    }
    recovered_ = at;  // where it stays, said in the message
    recoveredIsExpected_ = isExpected(info);
    return recovered_;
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

// Whether `name` is "<prefix><UUID>" or "<prefix><UUID>.<extension>", as we make them: the UUID
// as makeUUIDString writes it (version 4, upper case), the extension letters and digits. Nothing
// looser: a person's hidden file of a similar name is never taken for a leftover of ours.
bool isTemporaryName(const std::string& name, const std::string& prefix) {
    constexpr size_t kUUIDLength = 36;
    if (prefix.empty() || name.size() < prefix.size() + kUUIDLength || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = 0; i < kUUIDLength; ++i) {
        const char c = name[prefix.size() + i];
        const bool hex = std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
        if (i == 8 || i == 13 || i == 18 || i == 23 ? c != '-' : !hex) return false;
    }
    const char version = name[prefix.size() + 14], variant = name[prefix.size() + 19];
    if (version != '4' || std::string_view("89AB").find(variant) == std::string_view::npos) return false;
    const std::string_view extension = std::string_view(name).substr(prefix.size() + kUUIDLength);
    if (extension.empty()) return true;
    return extension.size() >= 2 && extension.front() == '.' &&
           std::all_of(extension.begin() + 1, extension.end(), [](unsigned char c) { return std::isalnum(c); });
}

} // namespace

bool hasTemporaryFileName(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.size() < 2 || name[0] != '.') return false;
    // The tag ends at one of the name's hyphens: whichever, the rest must be a UUID of ours.
    for (size_t hyphen = name.find('-', 2); hyphen != std::string::npos; hyphen = name.find('-', hyphen + 1))
        if (isTemporaryName(name, name.substr(0, hyphen + 1))) return true;
    return false;
}

namespace {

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
int removeUnlockedLeftovers(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& spared,
                            Ours ours, Abandoned abandoned) noexcept {
    // The files the sweeping operation reads or writes, by identity: a source named like a leftover
    // is still the operation's own.
    std::vector<std::pair<dev_t, ino_t>> keep;
    for (const std::filesystem::path& path : spared) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) keep.emplace_back(info.st_dev, info.st_ino);
    }
    const auto isKept = [&keep](const struct stat& info) {
        return std::find(keep.begin(), keep.end(), std::make_pair(info.st_dev, info.st_ino)) != keep.end();
    };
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
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && !isKept(info) &&
            abandoned(info, ::time(nullptr) - info.st_mtime) &&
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

int removeAbandonedReplacements(const std::filesystem::path& folder, const std::vector<std::string>& tags,
                                const std::vector<std::filesystem::path>& spared) noexcept {
    return removeUnlockedLeftovers(
        folder, spared,
        [&](const std::string& name) {
            for (const std::string& tag : tags)
                if (isTemporaryName(name, "." + tag + "-")) return true;
            return false;
        },
        [](const struct stat&, time_t age) { return age >= kUnlockedGraceSeconds; });
}

int removeAbandonedTemporaries(const std::filesystem::path& folder, const std::string& prefix,
                               std::chrono::seconds unusedFor, const std::vector<std::filesystem::path>& spared) noexcept {
    return removeUnlockedLeftovers(
        folder, spared, [&](const std::string& name) { return isTemporaryName(name, prefix); },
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
