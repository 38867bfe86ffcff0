#pragma once
// Whole files: writes that never leave a half-written file behind, through
// FileReplacement (written beside the target, synced, renamed over it), and the
// one bounded reader every store and probe opens its files with.

#include "Json.h"

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace brimlark {

// Where a file system cannot set modes (FAT): a secret's mode is required, and its write fails
// there; any other file is written with the mode the file system gives it.
enum class ModeRule { wherePossible, required };

// Throws brimlark::Error (domain "POSIX") on failure; the temporary file is removed
// on every path and an existing target is untouched unless the rename happened.
// `mode` applies to the temporary file from its creation on, so secrets are never
// readable by others, not even for a moment.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644,
                         ModeRule rule = ModeRule::wherePossible);

enum class JsonStyle { compact, pretty };

// Encodes (refusing non-finite numbers) and writes atomically, with a final newline.
void writeJsonFileAtomically(const std::filesystem::path& path, const json::Json& document,
                             JsonStyle style = JsonStyle::pretty, mode_t mode = 0644,
                             ModeRule rule = ModeRule::wherePossible);

// Enough for any store we write; a file past it is not one of ours.
inline constexpr std::size_t kFileReadLimit = std::size_t{64} << 20;

// Whether a symbolic link at the path is followed to the file it names. A file a
// person names may be a link to a movie; an entry of a folder others can write to
// (a shared cache) is read only as itself.
enum class Links { follow, refuse };

// Opens `path` for reading when it is a regular file. The open never waits
// (O_NONBLOCK, cleared again once the file is known to be regular: a FIFO without a
// writer would hold it) and never takes a terminal; a FIFO, device node, socket or
// folder is refused with EINVAL (EISDIR for a folder), and with Links::refuse a
// symbolic link with ELOOP. Returns the descriptor, close-on-exec, which the caller
// closes; throws brimlark::Error (domain "POSIX", the errno as its code).
int openRegularFile(const std::filesystem::path& path, Links links = Links::follow);
// The same without throwing: the descriptor, or -1 with errno set as above.
int tryOpenRegularFile(const std::filesystem::path& path, Links links = Links::follow) noexcept;
// What openRegularFile's error says for `errnoValue`: "Could not open <path>: it is not a
// regular file" (EINVAL, EISDIR), else the system's text for it.
std::string openFailureText(const std::filesystem::path& path, int errnoValue);
// A name that opens the very file open as `fd` ("/proc/self/fd/<fd>"), for a library that only
// opens by name: what was checked is what it reads, whatever is moved to the file's path meanwhile.
// `fallback` where the system has no /proc.
std::filesystem::path descriptorPath(int fd, const std::filesystem::path& fallback);

// Reads a whole regular file of at most `limit` bytes (EFBIG past it), opened as
// above; throws brimlark::Error (domain "POSIX") when it cannot.
std::string readFile(const std::filesystem::path& path, std::size_t limit = kFileReadLimit);

} // namespace brimlark
