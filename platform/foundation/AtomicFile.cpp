/*
 * Writes whole files through a FileReplacement, and reads them through a descriptor checked to be
 * a regular file. A JSON write is encoded to text and then takes the plain write's path. A read
 * goes from readFile through openRegularFile to tryOpenRegularFile, which reports refusals in
 * errno; openRegularFile turns those into a thrown Error.
 */
#include "AtomicFile.h"

#include "FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimlark {

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode, ModeRule rule) {
    FileReplacement next(path, {.mode = mode, .modeRequired = rule == ModeRule::required});
    next.write(bytes);
    next.commit();
}

void writeJsonFileAtomically(const std::filesystem::path& path, const json::Json& document, JsonStyle style,
                             mode_t mode, ModeRule rule) {
    // Encoded before any file is created, so a document that cannot be encoded leaves the disk
    // untouched.
    std::string text = style == JsonStyle::pretty ? json::dumpPretty(document) : json::dumpCompact(document);
    text.push_back('\n');
    writeFileAtomically(path, text, mode, rule);
}

int tryOpenRegularFile(const std::filesystem::path& path, Links links) noexcept {
    // Gives 0 for a regular file, else the errno to refuse it with, so both looks at the file
    // judge by the same rule.
    const auto kind = [](const struct stat& info) { return S_ISREG(info.st_mode) ? 0 : S_ISDIR(info.st_mode) ? EISDIR : EINVAL; };
    // Looked at first, so that no device node is ever opened (an open alone can act on some);
    // then looked at again through the descriptor, which is what is read.
    struct stat info {};
    const int looked = links == Links::refuse ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info);
    if (looked != 0) return -1;
    // Only lstat reports a link itself, so this branch is reached with Links::refuse alone; stat
    // has already followed it.
    if (S_ISLNK(info.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    if (const int refused = kind(info)) {
        errno = refused;
        return -1;
    }
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        if (errno == ENXIO) errno = EINVAL;  // a socket put in its place meanwhile
        return -1;
    }
    int refused = 0;
    if (::fstat(fd, &info) != 0) refused = errno;
    else refused = kind(info);
    // Reads of the file then wait for its data as any read does.
    if (refused == 0 && ::fcntl(fd, F_SETFL, O_RDONLY) != 0) refused = errno;
    if (refused == 0) return fd;
    ::close(fd);
    // Set after close(), which may change errno itself.
    errno = refused;
    return -1;
}

std::string openFailureText(const std::filesystem::path& path, int errnoValue) {
    return "Could not open " + path.string() + ": " +
           (errnoValue == EINVAL || errnoValue == EISDIR ? "it is not a regular file" : std::strerror(errnoValue));
}

std::filesystem::path descriptorPath(int fd, const std::filesystem::path& fallback) {
    std::filesystem::path held = "/proc/self/fd/" + std::to_string(fd);
    struct stat named {}, open {};
    // The /proc name is used only when it leads to the same device and inode as the descriptor; a
    // missing /proc fails the first stat and gives the fallback.
    if (::stat(held.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
        named.st_ino == open.st_ino)
        return held;
    return fallback;
}

int openRegularFile(const std::filesystem::path& path, Links links) {
    const int fd = tryOpenRegularFile(path, links);
    if (fd >= 0) return fd;
    // Kept before the message is built, since the allocations for it may change errno.
    const int code = errno;
    throw Error("POSIX", code, openFailureText(path, code));
}

std::string readFile(const std::filesystem::path& path, std::size_t limit) {
    const int fd = openRegularFile(path);
    // Closes the descriptor as well as making the error, so each use must throw at once and not
    // touch `fd` again.
    const auto tooLarge = [&] {
        ::close(fd);
        return Error("POSIX", EFBIG,
                     "Could not read " + path.string() + ": it is larger than " + std::to_string(limit) + " bytes");
    };
    struct stat info {};
    // Refuses a file already too large before reading any of it; the check in the loop covers one
    // that grows afterwards.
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
        // With a limit of 10 and 8 bytes held, the read asks for 3: if all arrive, `out` holds 11
        // and the file is refused, while exactly 10 bytes pass and the next read finds the end.
        if (out.size() > limit) throw tooLarge();
    }
    ::close(fd);
    return out;
}

} // namespace brimlark
