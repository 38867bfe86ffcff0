/*
 * Finds wallpaper files in a list of folders and makes small thumbnails of pictures. paths() runs
 * scan() over folders() once and keeps the list. thumbnail() looks in a process-wide cache under
 * cacheKey(); on a miss it hands loadThumbnail() to the worker pool and stores the picture when
 * the result comes back. The cache has no lock, so it must stay on the main thread, while
 * loadThumbnail() touches no shared state and can run elsewhere.
 */
#include "WallpaperPresets.h"

#include "app/controls/Theme.h"
#include "app/core/WorkerPool.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Error.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace brimlark::WallpaperPresets {

namespace {

// Wallpapers are a few megabytes; a file past this is not one we make a tile of.
constexpr std::size_t kMaxPictureBytes = std::size_t{128} << 20;

// The names come in whatever order the system lists them, subfolders included; scan() sorts them
// and drops what is not a regular file. A folder that cannot be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool isReadableRegularFile(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a picture passes, while a folder named "a.png" fails the
    // regular-file test.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::map<std::string, QImage>& cache() {
    static std::map<std::string, QImage> entries;
    return entries;
}

} // namespace

bool hasAllowedExtension(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    // A dot in first place marks a hidden name, not an extension, so ".png" is refused while
    // "a.b.PNG" passes on its last part.
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string extension(fileName.substr(dot + 1));
    // Folds ASCII letters only, so the answer does not change with the locale.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return extension == "heic" || extension == "jpg" || extension == "jpeg" || extension == "png";
}

std::vector<std::string> folders() {
    // A variable that is set but empty gives an empty list, not the system folders.
    if (const char* configured = std::getenv("BRIMLARK_WALLPAPER_DIRS")) {
        std::vector<std::string> list;
        std::string_view rest = configured;
        while (true) {
            const auto colon = rest.find(':');
            const std::string_view folder = rest.substr(0, colon);
            if (!folder.empty()) list.emplace_back(folder);
            // Tested after the folder is added, so the last one is kept: "/a::/b" adds "/a", skips
            // the empty part, adds "/b" and then stops.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return list;
    }
    return {"/usr/share/backgrounds/gnome", "/usr/share/backgrounds", "/usr/share/images/desktop-base"};
}

std::vector<std::string> scan(const std::vector<std::string>& folders) {
    std::vector<std::string> kept;
    std::set<std::string> taken;
    for (const std::string& folder : folders) {
        std::vector<std::string> names = namesIn(folder);
        // Byte order is code point order for UTF-8, and names that are not UTF-8 still sort.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (!hasAllowedExtension(name)) continue;
            // Avoiding a doubled slash also lets the duplicate check work: "/a" and "/a/" both
            // give "/a/x.png", which is kept once. Paths are compared as text, so one file reached
            // by two different paths is listed twice.
            const std::string path = folder.ends_with('/') ? folder + name : folder + "/" + name;
            if (taken.contains(path) || !isReadableRegularFile(path)) continue;
            taken.insert(path);
            kept.push_back(path);
        }
    }
    return kept;
}

const std::vector<std::string>& paths() {
    static const std::vector<std::string> list = scan(folders());
    return list;
}

std::string cacheKey(const std::string& path, double maxDimension) {
    // 120.9 becomes 120, and negative, infinite or NaN values become 0. The finite test must come
    // first, because clamp would let NaN through to an integer cast that is undefined for it.
    const double whole = std::isfinite(maxDimension) ? std::clamp(std::trunc(maxDimension), 0.0, 100000.0) : 0.0;
    return path + "@" + std::to_string(static_cast<long long>(whole));
}

std::optional<QImage> loadThumbnail(const std::string& path, int maxPixels) {
    if (maxPixels < 1) return std::nullopt;
    std::string bytes;
    try {
        bytes = readFile(path, kMaxPictureBytes);  // regular files only: a FIFO or device is refused
    } catch (const Error&) {
        return std::nullopt;
    }
    // fromRawData does not copy, so bytes must stay unchanged and outlive the buffer and the
    // reader. Being declared first, it is destroyed last.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty()) return std::nullopt;
    // Orientation may swap the sides; the longer side is the same either way.
    const QSize scaled = full.width() <= maxPixels && full.height() <= maxPixels
                             ? full
                             : full.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Must be set before read(). At a limit of 240, 6000 × 4000 is read as 240 × 160, and 10000 ×
    // 10 as 240 × 1, since the short side would otherwise fall to 0.
    reader.setScaledSize(scaled);
    QImage image = reader.read();  // QImageReader's allocation limit refuses a huge header
    if (image.isNull()) return std::nullopt;
    if (image.width() > maxPixels || image.height() > maxPixels)
        image = image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A picture of 240 × 160 pixels is thus laid out as 120 × 80.
    image.setDevicePixelRatio(2);
    return image;
}

std::optional<QImage> thumbnail(const std::string& path, double maxDimension,
                                std::function<void(std::optional<QImage>)> completion) {
    assertMainThread();
    const std::string key = cacheKey(path, maxDimension);
    if (const auto hit = cache().find(key); hit != cache().end()) return hit->second;
    // Twice the whole dimension, so 120 asks for 240 pixels and anything from 4096 up asks for
    // 8192. A result of 0 makes loadThumbnail return none.
    const double pixels = std::isfinite(maxDimension) ? std::clamp(std::trunc(maxDimension) * 2, 0.0, 8192.0) : 0.0;
    WorkerPool::shared().runThen(
        QCoreApplication::instance(), [path, pixels = static_cast<int>(pixels)] { return loadThumbnail(path, pixels); },
        [key, completion = std::move(completion)](Outcome<std::optional<QImage>> outcome) {
            // A job that failed is reported the same way as a picture that could not be decoded:
            // none.
            std::optional<QImage> image = outcome.succeeded() ? std::move(outcome.get()) : std::nullopt;
            // Only real pictures are stored, so a file that failed is tried again at the next
            // request. The copy into the cache must come before the move into completion.
            if (image && !image->isNull()) cache()[key] = *image;
            if (completion) completion(std::move(image));
        });
    return std::nullopt;
}

} // namespace brimlark::WallpaperPresets
