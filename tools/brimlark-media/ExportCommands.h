#pragma once
// brimlark-media export | remap | recut: one recording exported for a
// destination, and a trim's side files carried onto the new timeline.

#include <QImage>

#include <string>
#include <vector>

namespace brimlark::media_tool {

// Writes the picture as a PNG file atomically and prints its path and size.
void writePng(const QImage& image, const std::string& path);

// Each returns the process status; `words` is the whole command line.
int exportCommand(const std::vector<std::string>& words);
int remapCommand(const std::vector<std::string>& words);
int recutCommand(const std::vector<std::string>& words);

} // namespace brimlark::media_tool
