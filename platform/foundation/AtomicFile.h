#pragma once
// Whole-file writes that never leave a half-written file behind, through
// FileReplacement (written beside the target, synced, renamed over it).

#include "Json.h"

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace brimlark {

// Throws brimlark::Error (domain "POSIX") on failure; the temporary file is removed
// on every path and an existing target is untouched unless the rename happened.
// `mode` applies to the temporary file from its creation on, so secrets are never
// readable by others, not even for a moment.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

enum class JsonStyle { compact, pretty };

// Encodes (refusing non-finite numbers) and writes atomically, with a final newline.
void writeJsonFileAtomically(const std::filesystem::path& path, const json::Json& document,
                             JsonStyle style = JsonStyle::pretty, mode_t mode = 0644);

// Reads a whole file; throws brimlark::Error (domain "POSIX") when it cannot.
std::string readFile(const std::filesystem::path& path);

} // namespace brimlark
