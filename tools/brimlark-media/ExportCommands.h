#pragma once
// brimlark-media export | remap | recut: one recording exported for a
// destination, and a trim's side files carried onto the new timeline.

#include <QImage>

#include <string>
#include <vector>

namespace brimlark::media_tool {

// Each returns the process status; `words` is the whole command line.
int exportCommand(const std::vector<std::string>& words);
int remapCommand(const std::vector<std::string>& words);
int recutCommand(const std::vector<std::string>& words);
// export-run (ExportRunCommand.cpp): 0 when every destination was written, 1
// when any failed, 2 for a bad command line.
int exportRunCommand(const std::vector<std::string>& words);

} // namespace brimlark::media_tool
