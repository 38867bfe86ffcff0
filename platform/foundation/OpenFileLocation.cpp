#include "OpenFileLocation.h"

#include "Error.h"
#include "FileMove.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

HeldFolder::HeldFolder(const std::filesystem::path& folder)
    : fd_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::filesystem::path> HeldFolder::whereIs(const std::string& name) const {
    if (fd_ < 0 || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    const int file = ::openat(fd_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    auto where = currentPathOfOpenFile(file);
    ::close(file);
    return where;
}

namespace {

// Copies everything `source` holds into a new file in `folder` (see restoreOpenFile).
// Throws brimlark::Error with the system's code; nothing of a failed copy stays.
RestoredFile copyInto(int source, const struct stat& open, const std::filesystem::path& folder,
                      const std::string& stem, const std::string& extension) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw Error::fromErrno(ec.value(), "Could not create the folder " + folder.string());
    // A file system short of room says so before a single byte is copied.
    struct statvfs room {};
    if (::statvfs(folder.c_str(), &room) == 0 &&
        static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < static_cast<unsigned long long>(open.st_size))
        throw Error::fromErrno(ENOSPC, folder.string());
    RestoredFile restored;
    restored.path = firstFreeName(folder, stem, extension, [&](const std::filesystem::path& candidate) {
        restored.fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, open.st_mode & 07777);
        if (restored.fd >= 0) return true;
        if (errno == EEXIST) return false;
        throw Error::fromErrno(errno, "Could not create " + candidate.string());
    });
    try {
        if (::lseek(source, 0, SEEK_SET) < 0) throw Error::fromErrno(errno, "Could not read the file to keep");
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

// The folder a turn of restoreOpenFile writes into: `folder` itself, or a new private one
// made from it when it is a template. Throws brimlark::Error.
std::filesystem::path folderForTurn(const std::filesystem::path& folder) {
    std::string name = folder.string();
    if (!name.ends_with("XXXXXX")) return folder;
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) throw Error::fromErrno(ec.value(), "Could not create the folder " + folder.parent_path().string());
    if (!::mkdtemp(name.data())) throw Error::fromErrno(errno, "Could not create a folder in " + folder.parent_path().string());
    return name;
}

// One sentence saying why `folder` did not take the file.
std::string passedOverBecause(const Error& error, const std::filesystem::path& folder) {
    const std::filesystem::path shown = folder.string().ends_with("XXXXXX") ? folder.parent_path() : folder;
    if (error.domain() == "POSIX" && (error.code() == ENOSPC || error.code() == EDQUOT))
        return "There was not enough room in " + shown.string() + ".";
    return error.message() + ".";
}

} // namespace

RestoredFile restoreOpenFile(int fd, const std::vector<std::filesystem::path>& folders, const std::string& stem,
                             const std::string& extension) {
    struct stat open {};
    if (::fstat(fd, &open) != 0) throw Error::fromErrno(errno, "Could not look at the file to keep");
    const int source = ::open(procPath(fd).c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) throw Error::fromErrno(errno, "Could not read the file to keep");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeSource{source};

    std::vector<std::string> passedOver;
    long lastCode = ENOENT;
    for (const std::filesystem::path& folder : folders) {
        std::filesystem::path made;
        try {
            made = folderForTurn(folder);
            RestoredFile restored = copyInto(source, open, made, stem, extension);
            restored.passedOver = std::move(passedOver);
            return restored;
        } catch (const Error& error) {
            // A private folder made for this turn goes with its copy: it is empty and ours.
            if (!made.empty() && made != folder) ::rmdir(made.c_str());
            passedOver.push_back(passedOverBecause(error, folder));
            lastCode = error.code();
        }
    }
    std::string reasons;
    for (const std::string& reason : passedOver) reasons += (reasons.empty() ? "" : " ") + reason;
    throw Error("POSIX", lastCode, reasons.empty() ? "There was no folder to keep the file in." : reasons);
}

} // namespace brimlark
