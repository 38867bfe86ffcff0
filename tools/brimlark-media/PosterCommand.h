#pragma once
// brimlark-media poster: a recording's poster and duration as the recording-complete card reads
// them, and a movie's facts and share poster for another program, from the command's words (program, command, arguments).

#include <string>
#include <vector>

namespace brimlark {

int posterCommand(const std::vector<std::string>& words, int (*usage)());
// brimlark-media movie-facts: a movie's facts and share poster for a program of its own.
int movieFactsCommand(const std::vector<std::string>& words, int (*usage)());

} // namespace brimlark
