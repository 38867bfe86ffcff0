#pragma once
#include <string>
#include <vector>

namespace brimlark {
// editors-demo trim-editor: the process status; `words` is the whole command line.
int runTrimEditorDemo(const std::vector<std::string>& words);
}
