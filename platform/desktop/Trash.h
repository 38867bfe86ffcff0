#pragma once
// Moving a file to the desktop's Trash by the freedesktop.org trash rules, so any file manager
// lists it and can put it back. A file on the home folder's file system goes to the home Trash
// ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash, made when missing); a file on another file
// system goes to that file system's own trash at its top folder: "<top>/.Trash/<uid>" when an
// administrator made a sticky ".Trash" there, else "<top>/.Trash-<uid>", made for this user alone.
// A file is never copied between file systems, and never goes anywhere else (the current folder
// least of all).
//
// The note in the trash's "info" folder is taken first, exclusively, so two programs trashing at
// once never share a name; then one rename that replaces nothing puts the file into "files" under
// that name. Every step answers at once: a trash that cannot take the file (not a folder,
// read-only, someone else's) is an error said at the first refusal, and the file stays where it
// was with no note left behind.

#include <filesystem>

namespace brimlark::platform {

inline constexpr const char* kTrashErrorDomain = "Brimlark.Trash";

// Moves the file, link or folder at `path` to its trash and returns where it went (in the trash's
// "files" folder). Throws brimlark::Error (kTrashErrorDomain, an errno value for the code, a
// message naming the trash and why) when it cannot; the file is then where it was.
std::filesystem::path moveToTrash(const std::filesystem::path& path);

} // namespace brimlark::platform
