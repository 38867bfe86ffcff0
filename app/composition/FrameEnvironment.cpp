#include "FrameEnvironment.h"

#include "platform/desktop/DesktopPicture.h"
#include "platform/display/PrimaryScreen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>

namespace brimlark {

namespace {

class SystemScreenInfo final : public ScreenInfo {
public:
    std::optional<Size> mainScreenSize() const override {
        const auto pixels = platform::primaryScreenPixels();
        if (!pixels) return std::nullopt;
        return Size{static_cast<double>(pixels->width), static_cast<double>(pixels->height)};
    }
};

class SystemDesktopPicture final : public DesktopPicture {
public:
    std::optional<QImage> image() const override {
        const auto path = platform::desktopPicturePath();
        if (!path) return std::nullopt;
        return loadImageFile(*path);
    }
};

// Pictures are a few megabytes; anything past this is not a picture we draw.
constexpr off_t kMaxImageFileBytes = off_t{256} << 20;

} // namespace

const ScreenInfo& systemScreenInfo() {
    static const SystemScreenInfo info;
    return info;
}

const DesktopPicture& systemDesktopPicture() {
    static const SystemDesktopPicture picture;
    return picture;
}

std::optional<QImage> loadImageFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    QByteArray bytes;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
              info.st_size <= kMaxImageFileBytes;
    if (ok) {
        bytes.resize(static_cast<qsizetype>(info.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        bytes.truncate(done);
        ok = done > 0;
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) return std::nullopt;
    return image;
}

} // namespace brimlark
