#pragma once
// brimlark-media zoom and zoom-state: the auto zoom rendered and its camera
// printed, from the command's words (program, command, arguments).

#include <string>
#include <vector>

namespace brimlark {

int zoomCommand(const std::vector<std::string>& words, int (*usage)());
int zoomStateCommand(const std::vector<std::string>& words, int (*usage)());

} // namespace brimlark
