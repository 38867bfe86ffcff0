#pragma once
// brimlark-media clip: one range of a recording written as a clip beside it.

#include <string>
#include <vector>

namespace brimlark::media_tool {

// The process status; `words` is the whole command line.
int clipCommand(const std::vector<std::string>& words);

} // namespace brimlark::media_tool
