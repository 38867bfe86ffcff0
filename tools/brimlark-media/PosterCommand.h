#pragma once
// brimlark-media poster: a recording's poster and duration as the recording-complete card reads
// them; movie-facts: a movie's facts and share poster for another program. Both from the
// command's words (program, command, arguments).

#include <string>
#include <vector>

namespace brimlark {

int posterCommand(const std::vector<std::string>& words, int (*usage)());
int movieFactsCommand(const std::vector<std::string>& words, int (*usage)());

} // namespace brimlark
