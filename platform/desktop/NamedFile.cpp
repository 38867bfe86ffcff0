/*
 * Opens a regular file by its path and hands the descriptor to a QFile, which then closes it.
 */
#include "NamedFile.h"

#include <cerrno>
#include <unistd.h>

namespace brimlark::platform {

bool openNamedFile(QFile& file, const std::filesystem::path& path, Links links) {
    const int fd = tryOpenRegularFile(path, links);
    if (fd < 0) return false;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
    ::close(fd);
    // Set after close, which may change errno itself, so callers find a definite reason.
    errno = EIO;
    return false;
}

} // namespace brimlark::platform
