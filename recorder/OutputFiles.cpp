#include "OutputFiles.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimlark::recorder {

void refuseNonFile(const std::string& path, const std::string& failure, std::string_view option) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;  // nothing there, or the creation reports why
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return;
    const std::string hint = ". Give " + std::string(option) + " the path of a file.";
    if (S_ISDIR(info.st_mode)) throw Error("POSIX", EISDIR, failure + "a folder is there" + hint);
    throw Error("POSIX", EEXIST, failure + "something other than a file is there" + hint);
}

void replaceLinkWithFile(const std::string& path, const std::string& failure) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return;
    try {
        FileReplacement file(path, {.tag = "new"});
        file.commit();
    } catch (const Error& error) {
        throw Error("POSIX", error.code(), failure + std::strerror(static_cast<int>(error.code())), error);
    }
}

int createFileInPlace(const std::string& path) {
    FileReplacement file(path, {.tag = "new"});
    const int fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw Error::fromErrno(errno, "Could not create " + path);
    try {
        file.commit();
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

} // namespace brimlark::recorder
