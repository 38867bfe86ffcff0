#pragma once
// Finding a file we hold open after someone else moved or removed it. A descriptor
// keeps its file whatever happens to the file's names: its folder renamed, the file
// goes on where the folder went; its folder deleted, the file lives on without a name
// until the descriptor closes. /proc/self/fd/N tells the one and reopens the other.

#include <filesystem>
#include <optional>
#include <string>

namespace brimlark {

// Where the file open as `fd` is named now: the path /proc/self/fd gives, checked to
// name that very file (its device and inode). None when the file has no name left
// (deleted, or its folder deleted) or the path cannot be confirmed. Throws nothing.
std::optional<std::filesystem::path> currentPathOfOpenFile(int fd);

// A new name for the open file `fd`, which has lost its last one. The kernel links
// such a file nowhere again (linkat answers ENOENT), so its bytes are copied, read
// through /proc/self/fd, into a new file in `folder` (created with its parents when
// missing), at the first free of "<stem>.<extension>", "<stem>-2.<extension>"…, with
// the file's own mode. Returns the new file's path and a descriptor open for writing
// to it (close-on-exec; the caller closes it). Throws brimlark::Error; a partly
// written copy is removed first.
struct RestoredFile {
    std::filesystem::path path;
    int fd = -1;
};
RestoredFile restoreOpenFile(int fd, const std::filesystem::path& folder, const std::string& stem,
                             const std::string& extension);

} // namespace brimlark
