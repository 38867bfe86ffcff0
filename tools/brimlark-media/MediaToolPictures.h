#pragma once
// Pictures the developer commands write, each a new file of its own (NewFile): a name that is taken,
// or names a file the command reads, is refused before any work.

#include "platform/foundation/NewFile.h"

#include <QImage>

#include <string>

namespace brimlark {

// The picture as a PNG file's bytes; throws brimlark::Error when it cannot be encoded.
std::string pngBytes(const QImage& image);

// Writes `image` as PNG to its new file, gives the file its name and prints its path and size.
void writePng(const QImage& image, NewFile& file);

} // namespace brimlark
