#include "AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace brimlark {

namespace {
struct TempFile {
    std::string path;
    int fd = -1;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};
} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    TempFile temp;
    std::string pattern = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    temp.fd = ::mkstemp(pattern.data());  // O_CREAT|O_EXCL, random name, mode 0600
    if (temp.fd < 0) throw Error::fromErrno(errno, "Could not create a temporary file in " + folder.string());
    temp.path = pattern;
    if (::fchmod(temp.fd, mode) != 0) throw Error::fromErrno(errno, "Could not set the mode of " + temp.path);

    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(temp.fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error::fromErrno(errno, "Could not write " + path.string());
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(temp.fd) != 0) throw Error::fromErrno(errno, "Could not flush " + path.string());
    if (::close(temp.fd) != 0) {
        temp.fd = -1;
        throw Error::fromErrno(errno, "Could not close " + path.string());
    }
    temp.fd = -1;
    if (::rename(temp.path.c_str(), path.c_str()) != 0)
        throw Error::fromErrno(errno, "Could not replace " + path.string());
    temp.path.clear();  // renamed: nothing left to remove

    // Make the rename itself durable.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void writeJsonFileAtomically(const std::filesystem::path& path, const json::Json& document, JsonStyle style,
                             mode_t mode) {
    std::string text = style == JsonStyle::pretty ? json::dumpPretty(document) : json::dumpCompact(document);
    text.push_back('\n');
    writeFileAtomically(path, text, mode);
}

std::string readFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error::fromErrno(errno, "Could not open " + path.string());
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            throw Error::fromErrno(saved, "Could not read " + path.string());
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

} // namespace brimlark
