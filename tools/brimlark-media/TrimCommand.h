#pragma once
// brimlark-media trim: a recording cut in place to kept ranges.

#include <string>
#include <vector>

namespace brimlark::media_tool {

// The process status; `words` is the whole command line.
int trimCommand(const std::vector<std::string>& words);

} // namespace brimlark::media_tool
