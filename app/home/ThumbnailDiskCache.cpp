#include "app/home/ThumbnailDiskCache.h"

#include "platform/desktop/NamedFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimlark {

namespace {

const char* const kUriKey = "Thumb::URI";
const char* const kModifiedKey = "Thumb::MTime";
const char* const kMovieLengthKey = "Thumb::Movie::Length";
// Larger than any entry we write by far; a bigger file is not a thumbnail and is not read.
constexpr qint64 kLargestEntryBytes = 8 << 20;
constexpr int kLargestSide = 512;

// Makes `path` (and `thumbnails` above it) as private folders; an existing one is left as it is.
bool makePrivateFolders(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return true;
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && parent != path && !std::filesystem::is_directory(parent, error)) {
        if (parent.filename() == "thumbnails") {
            if (!makePrivateFolders(parent)) return false;
        } else {
            std::filesystem::create_directories(parent, error);
        }
    }
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

} // namespace

ThumbnailDiskCache::ThumbnailDiskCache(std::filesystem::path folder) : folder_(std::move(folder)) {}

ThumbnailDiskCache ThumbnailDiskCache::user() {
    std::filesystem::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        cache = std::filesystem::path(home) / ".cache";
    } else {
        cache = std::filesystem::temp_directory_path() / "brimlark-cache";
    }
    return ThumbnailDiskCache(cache / "thumbnails" / "x-large");
}

QByteArray ThumbnailDiskCache::uriOf(const std::string& absolutePath) {
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(absolutePath))).toEncoded();
}

std::filesystem::path ThumbnailDiskCache::entryPath(const std::string& absolutePath) const {
    const QByteArray md5 = QCryptographicHash::hash(uriOf(absolutePath), QCryptographicHash::Md5).toHex();
    return folder_ / (md5.toStdString() + ".png");
}

std::optional<CachedThumbnail> ThumbnailDiskCache::read(const std::string& absolutePath,
                                                        std::int64_t modifiedSeconds) const {
    const std::filesystem::path entry = entryPath(absolutePath);
    // Only a regular file of a thumbnail's size is read; never a FIFO or a device put in its
    // place, nor what a symbolic link put there by another user of the folder points to.
    QFile file;
    if (!platform::openNamedFile(file, entry, Links::refuse) || file.size() <= 0 || file.size() > kLargestEntryBytes)
        return std::nullopt;
    QImageReader reader(&file, "png");
    reader.setAllocationLimit(16);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kLargestSide || size.height() > kLargestSide) return std::nullopt;
    QImage picture;
    if (!reader.read(&picture) || picture.isNull()) return std::nullopt;
    // Another file's entry (an md5 clash, or a foreign writer's mistake) or an older version's.
    if (picture.text(QString::fromLatin1(kUriKey)).toUtf8() != uriOf(absolutePath)) return std::nullopt;
    bool ok = false;
    const qlonglong written = picture.text(QString::fromLatin1(kModifiedKey)).trimmed().toLongLong(&ok);
    if (!ok || written != modifiedSeconds) return std::nullopt;
    CachedThumbnail cached;
    const double length = picture.text(QString::fromLatin1(kMovieLengthKey)).trimmed().toDouble(&ok);
    if (ok && std::isfinite(length) && length > 0) cached.movieSeconds = length;
    cached.picture = picture.convertToFormat(QImage::Format_RGB32);
    return cached;
}

bool ThumbnailDiskCache::write(const std::string& absolutePath, std::int64_t modifiedSeconds,
                               const CachedThumbnail& entry) const {
    if (entry.picture.isNull() || !makePrivateFolders(folder_)) return false;
    QImage picture = entry.picture;
    picture.setText(QString::fromLatin1(kUriKey), QString::fromUtf8(uriOf(absolutePath)));
    picture.setText(QString::fromLatin1(kModifiedKey), QString::number(modifiedSeconds));
    if (entry.movieSeconds) picture.setText(QString::fromLatin1(kMovieLengthKey), QString::number(*entry.movieSeconds));
    picture.setText(QStringLiteral("Software"), QStringLiteral("Brimlark"));
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setCompression(1);  // fast: the entry is read back far more often than it is written
        if (!writer.write(picture)) return false;
    }
    const std::filesystem::path target = entryPath(absolutePath);
    std::string temporary = (folder_ / ("brimlark-thumbnail-XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // 0600, a name nobody else holds
    if (fd < 0) return false;
    const bool written = writeAll(fd, bytes);
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace brimlark
