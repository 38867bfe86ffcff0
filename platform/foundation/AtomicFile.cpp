#include "AtomicFile.h"

#include "FileReplacement.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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
