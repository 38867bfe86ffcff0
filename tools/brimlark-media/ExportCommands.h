#pragma once
// brimlark-media export | remap | recut: one recording exported for a
// destination, and a trim's side files carried onto the new timeline.

#include "app/core/KeptRangeMap.h"

#include <QImage>

#include <optional>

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

// A time in seconds, finite and not negative; none otherwise.
std::optional<double> seconds(const std::string& text);

// "0-5,10-20" as kept ranges; none, with the reason on standard error, when a piece is not
// two times or the ranges are refused as a trim refuses them (keptRangesProblem: out of order,
// overlapping, keeping nothing).
std::optional<std::vector<KeptRange>> keptRanges(const std::string& text);

} // namespace brimlark::media_tool
