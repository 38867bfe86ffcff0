#pragma once
// What a folder's file system takes as a file name, beyond the "/" and null byte no Linux one
// takes. FAT, the file system of most USB sticks and memory cards (read by the kernel as vfat,
// msdos or exfat, or through FUSE by fusefat), holds none of  ? " * < > | \ :  nor a control
// character, no name that ends with a point or a space, and at most 255 characters; fusefat
// takes plain ASCII only. Asked for such a name, the kernel refuses it, but fusefat drops the file
// itself (the rename fails with EPERM and the file is gone), so a name is checked against these
// rules before a file is given it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimlark {

struct FileNameRules {
    // The file system's type as the system's mount table names it ("vfat", "fuse.fusefat"), when
    // it has rules of its own; empty for one that takes any name Linux does.
    std::string fileSystem;
    bool fat = false;        // FAT's characters, endings and length
    bool asciiOnly = false;  // no byte beyond ASCII (fusefat)
};

// The rules of the file system `folder` is on (statfs, then the type /proc/self/mountinfo gives its
// device); none when it cannot be told.
FileNameRules fileNameRulesOf(const std::filesystem::path& folder);

// Why a file named `name` cannot be made under `rules`, in words for the user ("it is on a FAT
// disk (…), which cannot hold “?” in a name"); none when it can.
std::optional<std::string> nameRuleBroken(const FileNameRules& rules, std::string_view name);

} // namespace brimlark
