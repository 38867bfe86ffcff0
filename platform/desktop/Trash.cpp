#include "Trash.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace brimlark::platform {

namespace fs = std::filesystem;

namespace {

inline constexpr std::string_view kNoteEnding = ".trashinfo";

[[noreturn]] void fail(int code, const std::string& message) {
    throw Error(kTrashErrorDomain, code, message + ": " + std::generic_category().message(code) + ".");
}

std::string quoted(const fs::path& path) { return "“" + path.string() + "”"; }

// The home Trash: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when that is unset, empty or not
// absolute. None without an absolute home folder: a relative one would be the current folder's.
std::optional<fs::path> homeTrash() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') return fs::path(data) / "Trash";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home) / ".local/share/Trash";
    return std::nullopt;
}

// The file system `path` is on, or the one its nearest existing folder is on: a Trash not made
// yet will be made there.
std::optional<dev_t> deviceOf(fs::path path) {
    for (struct stat facts {};; path = path.parent_path()) {
        if (::stat(path.c_str(), &facts) == 0) return facts.st_dev;
        if (!path.has_relative_path()) return std::nullopt;
    }
}

// The top folder of the file system holding `folder` (absolute, links resolved): the highest
// folder above it still on `device`.
fs::path topOf(fs::path folder, dev_t device) {
    for (struct stat facts {}; folder.has_relative_path(); folder = folder.parent_path())
        if (::stat(folder.parent_path().c_str(), &facts) != 0 || facts.st_dev != device) break;
    return folder;
}

// Makes `folder` (0700) when it is missing. 0 when it then is a folder; else why not, as an errno
// value. `strict` is for a trash at a disk's top, where anyone may have put something in its place:
// the folder must then be no link, belong to this user and lie on `device`.
int ensureFolder(const fs::path& folder, bool strict = false, dev_t device = 0) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat facts {};
    if ((strict ? ::lstat(folder.c_str(), &facts) : ::stat(folder.c_str(), &facts)) != 0) return errno;
    if (!S_ISDIR(facts.st_mode)) return ENOTDIR;
    if (strict && (facts.st_uid != ::getuid() || facts.st_dev != device)) return EPERM;
    return 0;
}

// A trash's own "files" and "info" folders, made when missing; 0 or why not.
int ensureTrashFolders(const fs::path& trash, bool strict, dev_t device) {
    for (const fs::path& folder : {trash, trash / "files", trash / "info"})
        if (const int error = ensureFolder(folder, strict, device)) return error;
    return 0;
}

// The home Trash made with the folders above it that are missing (as the data folder may be).
fs::path usableHomeTrash(const fs::path& trash) {
    fs::path existing = trash.parent_path();
    while (existing.has_relative_path() && ::access(existing.c_str(), F_OK) != 0) existing = existing.parent_path();
    for (fs::path folder = existing; const fs::path& part : trash.parent_path().lexically_relative(existing)) {
        if (part == ".") break;
        folder /= part;
        if (const int error = ensureFolder(folder)) fail(error, "Could not make the folder of the Trash " + quoted(folder));
    }
    if (const int error = ensureTrashFolders(trash, false, 0)) fail(error, "The Trash " + quoted(trash) + " cannot take files");
    return trash;
}

// The trash at the top of another file system: the administrator's shared ".Trash" (a real folder
// with the sticky bit) holds one per user; without it, or when this user's cannot be had there,
// "<top>/.Trash-<uid>".
fs::path usableTopTrash(const fs::path& top, dev_t device) {
    const std::string uid = std::to_string(::getuid());
    struct stat shared {};
    if (::lstat((top / ".Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) &&
        ensureTrashFolders(top / ".Trash" / uid, true, device) == 0)
        return top / ".Trash" / uid;
    const fs::path own = top / (".Trash-" + uid);
    if (const int error = ensureTrashFolders(own, true, device))
        fail(error, "The disk at " + quoted(top) + " has no Trash that can take files (" + quoted(own) + ")");
    return own;
}

// RFC 2396 escaping as the note's Path wants it: every byte but the unreserved ones and "/".
std::string escapedPath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            std::string_view("-_.!~*'()/").find(c) != std::string_view::npos) {
            text += c;
        } else {
            text += '%';
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        }
    }
    return text;
}

std::string note(const std::string& originalPath) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + escapedPath(originalPath) + "\nDeletionDate=" + date + "\n";
}

// Writes the note for one name in the trash, taking the name: false when another note has it.
bool takeNote(const fs::path& noteFile, const std::string& text) {
    const int fd = ::open(noteFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        fail(errno, "Could not write the Trash's note " + quoted(noteFile));
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(noteFile.c_str());
            fail(error, "Could not write the Trash's note " + quoted(noteFile));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        ::unlink(noteFile.c_str());
        fail(error, "Could not write the Trash's note " + quoted(noteFile));
    }
    return true;
}

// The name's stem and extension for numbering ("take.mp4" → "take", "mp4"), cut at a character
// so that the longest numbered name, with the note's ending, still fits the trash's folders.
std::pair<std::string, std::string> trashName(const std::string& name, const fs::path& trash) {
    const auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string extension = stem.size() == name.size() ? "" : name.substr(dot + 1);
    const std::size_t numbering = std::to_string(kMaxNumberedNames).size() + 1;  // "-10000"
    const std::size_t limit = fileNameLimit(trash / "info") - kNoteEnding.size() - numbering;
    if (extension.size() + 1 >= limit / 2) {  // an "extension" that long is part of the name
        stem = name;
        extension.clear();
    }
    const std::size_t room = limit - (extension.empty() ? 0 : extension.size() + 1);
    stem = std::string(cutAtCharacterBoundary(stem, room));
    return {stem.empty() ? "file" : stem, extension};
}

} // namespace

fs::path moveToTrash(const fs::path& path) {
    const fs::path absolute = fs::absolute(path).lexically_normal();
    const std::string name = absolute.filename().string();
    if (name.empty() || name == "." || name == "..") fail(EINVAL, quoted(path) + " cannot be moved to the Trash");
    std::error_code error;
    const fs::path folder = fs::canonical(absolute.parent_path(), error);
    if (error) fail(error.value(), "Could not find the folder of " + quoted(path));
    const fs::path file = folder / name;
    struct stat facts {};
    if (::lstat(file.c_str(), &facts) != 0) fail(errno, quoted(file) + " cannot be moved to the Trash");

    // Without a home folder it cannot be told whether the file is on the home disk.
    const auto home = homeTrash();
    if (!home) fail(ENOENT, "There is no home folder to find the Trash in");
    const bool onHomeDisk = deviceOf(*home) == facts.st_dev;
    const fs::path top = onHomeDisk ? fs::path() : topOf(folder, facts.st_dev);
    const fs::path trash = onHomeDisk ? usableHomeTrash(*home) : usableTopTrash(top, facts.st_dev);
    // A disk's own trash names the file from the disk's top, so the disk can be mounted elsewhere.
    const std::string text = note(onHomeDisk ? file.string() : file.lexically_relative(top).string());

    const auto [stem, extension] = trashName(name, trash);
    return firstFreeName(trash / "files", stem, extension, [&](const fs::path& candidate) {
        const fs::path noteFile = trash / "info" / (candidate.filename().string() + std::string(kNoteEnding));
        if (!takeNote(noteFile, text)) return false;
        const std::error_code moved = moveWithoutReplacing(file, candidate);
        if (!moved) return true;
        ::unlink(noteFile.c_str());
        if (moved == std::errc::file_exists) return false;  // a file the trash lost its note of
        fail(moved.value(), "Could not move " + quoted(file) + " into the Trash " + quoted(trash));
    });
}

} // namespace brimlark::platform
