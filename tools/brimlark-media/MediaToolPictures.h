#pragma once
// Pictures the developer commands write.

#include <QImage>

#include <string>

namespace brimlark {

// Writes `image` as a PNG file (atomically) and prints its path and size.
void writePng(const QImage& image, const std::string& path);

} // namespace brimlark
