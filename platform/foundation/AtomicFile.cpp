#include "AtomicFile.h"

#include "FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimlark {

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    FileReplacement next(path, {.mode = mode});
    next.write(bytes);
    next.commit();
}

void writeJsonFileAtomically(const std::filesystem::path& path, const json::Json& document, JsonStyle style,
                             mode_t mode) {
    std::string text = style == JsonStyle::pretty ? json::dumpPretty(document) : json::dumpCompact(document);
    text.push_back('\n');
    writeFileAtomically(path, text, mode);
}

int openRegularFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw Error::fromErrno(errno, "Could not open " + path.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        throw Error::fromErrno(saved, "Could not open " + path.string());
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        const int code = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        throw Error("POSIX", code, "Could not open " + path.string() + ": it is not a regular file");
    }
    return fd;
}

std::string readFile(const std::filesystem::path& path, std::size_t limit) {
    const int fd = openRegularFile(path);
    const auto tooLarge = [&] {
        ::close(fd);
        return Error("POSIX", EFBIG,
                     "Could not read " + path.string() + ": it is larger than " + std::to_string(limit) + " bytes");
    };
    struct stat info {};
    if (::fstat(fd, &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > limit) throw tooLarge();
    std::string out;
    char buffer[65536];
    for (;;) {
        // One byte past the limit tells a file that grew while it was read.
        const std::size_t wanted = std::min(sizeof buffer, limit + 1 - out.size());
        const ssize_t n = ::read(fd, buffer, wanted);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            throw Error::fromErrno(saved, "Could not read " + path.string());
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
        if (out.size() > limit) throw tooLarge();
    }
    ::close(fd);
    return out;
}

} // namespace brimlark
