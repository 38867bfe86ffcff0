#pragma once
// Capture thumbnails kept on disk in the desktop's shared thumbnail cache, so the library's next
// showing (and the file manager) reuse them instead of decoding every capture again.
//
// The layout is the freedesktop one: `$XDG_CACHE_HOME/thumbnails/<size>/<md5 of the URI>.png`,
// each PNG carrying the file's URI and modification time in text chunks. Our pictures are up to
// 480 x 320, so they live in the `x-large` folder (up to 512 x 512); `large` holds 256 x 256 at
// most, and a smaller picture would blur the library's cards. An entry is trusted only when its
// URI and modification time match the file as it is now and it decodes; anything else is read as
// missing and written over. Entries are written whole (temporary file, then rename), 0600 in a
// 0700 folder: the names of a user's files are nobody else's business.

#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brimlark {

struct CachedThumbnail {
    QImage picture;
    std::optional<double> movieSeconds;  // recordings, when the entry tells
};

class ThumbnailDiskCache {
public:
    // Entries under `folder` (the size folder itself).
    explicit ThumbnailDiskCache(std::filesystem::path folder);
    // `$XDG_CACHE_HOME/thumbnails/x-large`, or `~/.cache/thumbnails/x-large` without it.
    static ThumbnailDiskCache user();

    const std::filesystem::path& folder() const { return folder_; }
    // `file:///abs/path`, percent-encoded as the desktop writes it.
    static QByteArray uriOf(const std::string& absolutePath);
    std::filesystem::path entryPath(const std::string& absolutePath) const;

    // On any thread, blocking. The entry for the file at `absolutePath` last modified at
    // `modifiedSeconds`, when there is a valid one.
    std::optional<CachedThumbnail> read(const std::string& absolutePath, std::int64_t modifiedSeconds) const;
    // Stores (or replaces) the entry; false when it could not be written (nothing is left behind).
    bool write(const std::string& absolutePath, std::int64_t modifiedSeconds, const CachedThumbnail& entry) const;

private:
    std::filesystem::path folder_;
};

} // namespace brimlark
