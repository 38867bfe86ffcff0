#pragma once
#include <string>
#include <vector>

namespace brimlark {
// editors-demo clip-sheet: the process status; `words` is the whole command line.
int runClipSheetDemo(const std::vector<std::string>& words);
}
