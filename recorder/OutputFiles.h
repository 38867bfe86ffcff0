#pragma once
// The files a recording writes at paths given on its command line (the movie,
// the health file, the raw copy). Such a path may name a file to replace or
// nothing yet; a symbolic link there is replaced, never written through, and
// anything else (a folder, a FIFO, a device node, a socket) is refused before
// anything is opened.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark::recorder {

// Throws brimlark::Error (domain "POSIX") when something other than a regular
// file or a symbolic link is at `path`. The message is `failure` followed by the
// reason and a hint naming `option`.
void refuseNonFile(const std::string& path, const std::string& failure, std::string_view option);

// Creates an empty regular file at `path` in place of a symbolic link there,
// by a rename that replaces the link itself. Nothing happens for anything else.
void replaceLinkWithFile(const std::string& path, const std::string& failure);

// Creates a new regular file at `path` (its folder must exist) by a rename over
// whatever file or link is there, and returns an open descriptor for writing.
// Throws brimlark::Error.
int createFileInPlace(const std::string& path);

// Where a recording whose folder was deleted while it was made is kept when that
// folder, made again, has no room for it: the application's data folder
// ("$XDG_DATA_HOME/brimlark/recordings", or under ~/.local/share), then a new private
// folder in the temporary folder (a MovieWriterSettings::spareFolders template).
std::vector<std::filesystem::path> spareRecordingFolders();

} // namespace brimlark::recorder
