#include "OpenFileLocation.h"

#include "Error.h"
#include "FileMove.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimlark {

namespace {

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Writes all of `size` bytes or throws.
void writeAll(int fd, const char* bytes, std::size_t size, const std::filesystem::path& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error::fromErrno(errno, "Could not write " + path.string());
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

std::optional<std::filesystem::path> currentPathOfOpenFile(int fd) {
    struct stat open {};
    if (fd < 0 || ::fstat(fd, &open) != 0 || open.st_nlink == 0) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path named = std::filesystem::read_symlink(procPath(fd), ec);
    if (ec || !named.is_absolute()) return std::nullopt;
    // The kernel's name can be stale or ambiguous (another mount namespace, a name
    // ending in " (deleted)"): only a path that leads to this very file counts.
    struct stat there {};
    if (::stat(named.c_str(), &there) != 0 || !sameFile(open, there)) return std::nullopt;
    return named;
}

RestoredFile restoreOpenFile(int fd, const std::filesystem::path& folder, const std::string& stem,
                             const std::string& extension) {
    struct stat open {};
    if (::fstat(fd, &open) != 0) throw Error::fromErrno(errno, "Could not look at the file to keep");
    const int source = ::open(procPath(fd).c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) throw Error::fromErrno(errno, "Could not read the file to keep");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeSource{source};

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw Error::fromErrno(ec.value(), "Could not create the folder " + folder.string());
    RestoredFile restored;
    restored.path = firstFreeName(folder, stem, extension, [&](const std::filesystem::path& candidate) {
        restored.fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, open.st_mode & 07777);
        if (restored.fd >= 0) return true;
        if (errno == EEXIST) return false;
        throw Error::fromErrno(errno, "Could not create " + candidate.string());
    });
    try {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(source, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw Error::fromErrno(errno, "Could not read the file to keep");
            if (n == 0) break;
            writeAll(restored.fd, buffer.data(), static_cast<std::size_t>(n), restored.path);
        }
    } catch (...) {
        ::close(restored.fd);
        ::unlink(restored.path.c_str());
        throw;
    }
    return restored;
}

} // namespace brimlark
