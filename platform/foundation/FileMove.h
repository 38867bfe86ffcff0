#pragma once
// Moving a file or folder to a new name without ever replacing what is there.
// rename(2) silently replaces an existing file; renameat2 with RENAME_NOREPLACE
// refuses instead, atomically. On a file system that does not support that flag
// a file is given its new name by a hard link, which refuses an existing name as
// atomically; only where neither works (a folder, a file system without links)
// does the move check for the target first (not atomic, but never a knowing
// overwrite).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace brimlark {

// Empty on success; EEXIST when the target exists; the system's error otherwise.
std::error_code moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether `from` and `to`, two names in one folder that differ only in the case of ASCII letters
// ("caps.mp4", "CAPS.mp4"), find one and the same file: so on a folder that does not tell them
// apart (FAT). There `to` seems taken, though by the file itself: a move without replacing
// refuses it, and rename(2) between the two does nothing on the kernel's FAT and breaks the
// file on fusefat, so such a file is given its new spelling in two moves, by way of a free name.
// False when the two are two files (a folder that tells them apart holds both), or either is missing.
bool sameFileByAnotherCase(const std::filesystem::path& from, const std::filesystem::path& to);

// The program's one way of naming a new file beside others of that name: "<stem>.<extension>",
// then "<stem>-2.<extension>", "<stem>-3.<extension>"… (without the dot when `extension` is
// empty: "<stem>", "<stem>-2"…), each offered to `claim` in turn; the
// first it takes (answers true) is returned. `claim` may throw to give up. Throws brimlark::Error
// ("POSIX" EEXIST) when it takes none of the first kMaxNumberedNames.
inline constexpr int kMaxNumberedNames = 10000;
std::filesystem::path firstFreeName(const std::filesystem::path& folder, const std::string& stem,
                                    const std::string& extension,
                                    const std::function<bool(const std::filesystem::path&)>& claim);

// The longest file name `folder` takes, in bytes (pathconf's _PC_NAME_MAX); 255, the common
// limit, when the system does not say.
std::size_t fileNameLimit(const std::filesystem::path& folder);

// At most the first `bytes` bytes of `text`, cut before a UTF-8 character rather than through
// one: a name shortened to fit keeps only whole characters.
std::string_view cutAtCharacterBoundary(std::string_view text, std::size_t bytes);

// Moves the file `from` to the first free of those names in `folder` without ever replacing a
// file there, whoever made it and whenever: each name is taken by moveWithoutReplacing, so a name
// that someone takes meanwhile is passed over, never written over. Returns the name taken. Throws
// brimlark::Error ("POSIX") when the move fails for another reason than a taken name.
std::filesystem::path moveToFreeName(const std::filesystem::path& from, const std::filesystem::path& folder,
                                     const std::string& stem, const std::string& extension);

} // namespace brimlark
