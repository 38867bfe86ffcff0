/*
 * Gives files new names without knowingly replacing others, and holds the helpers for choosing
 * such names. moveToFreeName has firstFreeName propose numbered names and passes
 * moveWithoutReplacing as the claim, so finding a name free and taking it are one step wherever
 * the file system allows it.
 */
#include "FileMove.h"

#include "AsciiText.h"
#include "Error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimlark {

std::error_code moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // These two can mean that the flag or the call is not supported, so the other ways are tried;
    // any other error, EEXIST included, is final.
    if (errno != EINVAL && errno != ENOSYS) return {errno, std::generic_category()};
    // A new link fails on an existing name as atomically as the flag would have.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return {};
        // The file now has both names and the old one cannot be removed, so the new one is taken
        // away again and the move counts as failed.
        const int saved = errno;
        ::unlink(to.c_str());
        return {saved, std::generic_category()};
    }
    if (errno == EEXIST) return {EEXIST, std::generic_category()};
    struct stat existing {};
    // lstat, so that a symbolic link leading nowhere still counts as a taken name.
    if (::lstat(to.c_str(), &existing) == 0) return {EEXIST, std::generic_category()};
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    return {errno, std::generic_category()};
}

bool sameFileByAnotherCase(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::string fromName = from.filename().string(), toName = to.filename().string();
    if (from.parent_path() != to.parent_path() || fromName == toName || fromName.size() != toName.size() ||
        asciiLowercased(fromName) != asciiLowercased(toName))
        return false;
    struct stat facts {};
    if (::lstat(from.c_str(), &facts) != 0 || ::lstat(to.c_str(), &facts) != 0) return false;
    // Both names are found: two files when the folder lists both, one spelled two ways when not.
    bool fromListed = false, toListed = false;
    std::error_code error;
    for (std::filesystem::directory_iterator it(from.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        fromListed = fromListed || name == fromName;
        toListed = toListed || name == toName;
    }
    // Where case is not told apart, a folder holding caps.mp4 lists only that spelling although
    // lstat finds CAPS.mp4 too: `toListed` stays false and the answer is true. A listing that
    // failed part way proves nothing and gives false.
    return !error && !(fromListed && toListed);
}

std::size_t fileNameLimit(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 both on an error and when there is no fixed limit.
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

std::string_view cutAtCharacterBoundary(std::string_view text, std::size_t bytes) {
    // Past this check text[bytes], the first byte to be dropped, exists. For "aé" (3 bytes) cut at
    // 2, that byte is a continuation byte, so the cut moves back to 1 and leaves "a".
    if (text.size() <= bytes) return text;
    // A continuation byte (10xxxxxx) is never the first of a character.
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

std::filesystem::path firstFreeName(const std::filesystem::path& folder, const std::string& stem,
                                    const std::string& extension,
                                    const std::function<bool(const std::filesystem::path&)>& claim) {
    const std::string dotted = extension.empty() ? "" : "." + extension;
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        const std::string number = n == 1 ? "" : "-" + std::to_string(n);
        std::filesystem::path candidate = folder / (stem + number + dotted);
        if (claim(candidate)) return candidate;
    }
    throw Error::fromErrno(EEXIST, "No free name for " + (folder / (stem + dotted)).string());
}

std::filesystem::path moveToFreeName(const std::filesystem::path& from, const std::filesystem::path& folder,
                                     const std::string& stem, const std::string& extension) {
    return firstFreeName(folder, stem, extension, [&from](const std::filesystem::path& candidate) {
        const std::error_code error = moveWithoutReplacing(from, candidate);
        // Only a taken name leads on to the next number; any other failure leaves through
        // firstFreeName as an exception instead of being retried under thousands of names.
        if (error == std::errc::file_exists) return false;
        if (error) throw Error::fromErrno(error.value(), "Could not name " + candidate.string());
        return true;
    });
}

} // namespace brimlark
