#pragma once
// The machine's own wallpapers for the background picker, and small thumbnails of pictures kept for
// the life of the process.
//
// The wallpaper folders are read in order, each without visiting subfolders:
// /usr/share/backgrounds/gnome, /usr/share/backgrounds, /usr/share/images/desktop-base. The
// environment variable BRIMLARK_WALLPAPER_DIRS (folders separated by colons) replaces that list, for
// tests and demos. Each folder's names are sorted by their bytes (code point order for UTF-8, so
// capitals come before small letters); a name is kept when its lower-cased extension is heic, jpg,
// jpeg or png and it is a readable regular file (a link is followed to one) not listed before.

#include <QImage>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark::WallpaperPresets {

// Whether a file name's extension, lower-cased, is one of the wallpaper picture types.
bool hasAllowedExtension(std::string_view fileName);

// The folders searched: BRIMLARK_WALLPAPER_DIRS when set, else the system's.
std::vector<std::string> folders();

// The wallpapers found in `folders`, in the order described above. Missing or unreadable folders and
// entries are skipped silently.
std::vector<std::string> scan(const std::vector<std::string>& folders);

// scan(folders()), done once, on the first caller's thread, and never refreshed.
const std::vector<std::string>& paths();

// The cache key: the path, "@", the maximum dimension as a whole number ("…/a.png@120").
std::string cacheKey(const std::string& path, double maxDimension);

// Any thread; blocking. The picture at `path` scaled down (never up) so that its longer side is at
// most `maxPixels`, decoded at that size where the format allows it, with its orientation applied;
// its device pixel ratio is 2, so its size in points is half its size in pixels. None when the file
// is not a readable regular file below the size cap or is not a picture Qt can decode within its
// allocation limit (HEIC without a plugin, a corrupt file, a header claiming a huge picture).
std::optional<QImage> loadThumbnail(const std::string& path, int maxPixels);

// Main thread. The cached thumbnail of `path` at twice `maxDimension` pixels, returned at once, in
// which case `completion` never runs. Otherwise returns none and decodes on the worker pool; on the
// main thread a picture is then cached and `completion` runs with the result (none included).
// Entries are never evicted; two requests before the first finishes both decode, the later wins.
std::optional<QImage> thumbnail(const std::string& path, double maxDimension,
                                std::function<void(std::optional<QImage>)> completion);

} // namespace brimlark::WallpaperPresets
