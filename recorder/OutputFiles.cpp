/*
 * Checks and prepares the paths a recording writes to, and lists fallback folders. New files come
 * from a FileReplacement whose commit() renames them into place, so a link at the path is replaced
 * and its target stays untouched.
 */
#include "OutputFiles.h"

#include "RecordingCore/RecorderProtocol.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimlark::recorder {

void refuseNonFile(const std::string& path, const std::string& failure, std::string_view option) {
    struct stat info {};
    // lstat looks at the link itself, so a link to a folder passes here as a link.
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
        // The message is rebuilt from the errno value under the caller's prefix; the first error
        // stays attached as the underlying one.
        throw Error("POSIX", error.code(), failure + std::strerror(static_cast<int>(error.code())), error);
    }
}

int createFileInPlace(const std::string& path) {
    FileReplacement file(path, {.tag = "new"});
    // The duplicate lets the caller keep writing after `file` is gone; a rename does not change
    // which file a descriptor refers to.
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

std::vector<std::filesystem::path> spareRecordingFolders() {
    namespace fs = std::filesystem;
    std::vector<fs::path> folders;
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to the home folder in the user database.
    if ((!home || !*home) && ::getpwuid(::getuid())) home = ::getpwuid(::getuid())->pw_dir;
    // A relative XDG_DATA_HOME counts as unset. If neither path is absolute, only the temporary
    // folder is offered.
    if (data && fs::path(data).is_absolute()) folders.push_back(fs::path(data) / "brimlark/recordings");
    else if (home && fs::path(home).is_absolute()) folders.push_back(fs::path(home) / ".local/share/brimlark/recordings");
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec || !temporary.is_absolute()) temporary = "/tmp";
    // Still a name pattern: nothing is created here.
    folders.push_back(temporary / (std::string(kTemporaryRecordingFolderPrefix) + "XXXXXX"));
    return folders;
}

} // namespace brimlark::recorder
