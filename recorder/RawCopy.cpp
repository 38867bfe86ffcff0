#include "RawCopy.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Uuid.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace brimlark::recorder {

namespace fs = std::filesystem;

namespace {

Error copyError(int code, const std::string& rawPath, const std::string& reason) {
    return Error("POSIX", code, "Could not save the raw recording at " + rawPath + ": " + reason);
}

// A file or a link may be replaced; anything else at the path is refused.
void checkReplaceable(const std::string& rawPath) {
    struct stat info {};
    if (::lstat(rawPath.c_str(), &info) != 0) {
        if (errno == ENOENT) return;
        throw copyError(errno, rawPath, std::strerror(errno));
    }
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return;
    if (S_ISDIR(info.st_mode))
        throw copyError(EISDIR, rawPath, "a folder is there. Give --raw-output the path of a file.");
    throw copyError(EEXIST, rawPath, "something other than a file is there. Give --raw-output the path of a file.");
}

} // namespace

void replaceRawCopy(const std::string& source, const std::string& rawPath) {
    const fs::path target(rawPath);
    std::error_code error;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), error);
        if (error) throw copyError(error.value(), rawPath, "could not create its folder: " + error.message());
    }
    checkReplaceable(rawPath);

    // Copied beside the target under a fresh name, then renamed over it: the old
    // raw copy stays whole until the new one is complete, and a raw path equal
    // to the recording's own path never loses the recording.
    const fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + "-" + makeUUIDString() + ".partial");
    struct Remove {
        const fs::path& path;
        ~Remove() { ::unlink(path.c_str()); }
    } removeTemporary{temporary};

    fs::copy_file(source, temporary, fs::copy_options::none, error);  // fails if the name exists
    if (error) throw copyError(error.value(), rawPath, "could not copy " + source + ": " + error.message());
    int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int code = errno;
        if (fd >= 0) ::close(fd);
        throw copyError(code, rawPath, std::strerror(code));
    }
    ::close(fd);
    // rename(2) never replaces a folder, so one that appeared meanwhile stays too.
    if (::rename(temporary.c_str(), rawPath.c_str()) != 0) {
        if (errno == EISDIR) checkReplaceable(rawPath);
        throw copyError(errno, rawPath, std::strerror(errno));
    }
}

void preserveRawRecordingIfNeeded(const std::string& moviePath, const std::optional<std::string>& rawPath) {
    if (!rawPath || rawPath->empty()) return;
    replaceRawCopy(moviePath, *rawPath);
}

} // namespace brimlark::recorder
