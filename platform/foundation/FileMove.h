#pragma once
// Moving a file or folder to a new name without ever replacing what is there.
// rename(2) silently replaces an existing file; renameat2 with RENAME_NOREPLACE
// refuses instead, atomically. On a file system that does not support that flag
// the move checks for the target first (not atomic, but never a knowing overwrite).

#include <filesystem>
#include <system_error>

namespace brimlark {

// Empty on success; EEXIST when the target exists; the system's error otherwise.
std::error_code moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace brimlark
