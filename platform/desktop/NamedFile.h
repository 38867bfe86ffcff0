#pragma once
// Files a person names (or a folder others can write to holds) opened for Qt's readers
// (QImageReader above all), through the one check every reader of such a file makes:
// only a regular file is opened, at once. A FIFO with a picture's name would hold the
// reader until something writes to it, a device node would be read without end.
//
//     QFile file;
//     if (!openNamedFile(file, path)) return {};  // errno says why
//     QImageReader reader(&file);

#include "platform/foundation/AtomicFile.h"

#include <QFile>

#include <filesystem>

namespace brimlark::platform {

// Opens `file` for reading on `path` when that is a regular file (tryOpenRegularFile);
// false, with errno set and `file` left closed, otherwise.
bool openNamedFile(QFile& file, const std::filesystem::path& path, Links links = Links::follow);

} // namespace brimlark::platform
