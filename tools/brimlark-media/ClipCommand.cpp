// brimlark-media clip rec.mp4 START END
//     writes START…END seconds of a recording to "<stem>.clip.<start>-<end>.mp4" beside it as the
//     create-clip sheet does; prints the clip's path and its duration
#include "ClipCommand.h"

#include "ExportCommands.h"

#include "app/editors/ClipExport.h"
#include "platform/media/MovieProbe.h"

#include <cstdio>
#include <iostream>

namespace brimlark::media_tool {

int clipCommand(const std::vector<std::string>& words) {
    const auto start = words.size() == 5 ? seconds(words[3]) : std::nullopt;
    const auto end = words.size() == 5 ? seconds(words[4]) : std::nullopt;
    if (!start || !end || *end <= *start) {
        std::cerr << "usage: brimlark-media clip rec.mp4 START END   (seconds, START below END)\n";
        return 2;
    }
    const auto clip = exportClip(words[2], *start, *end);
    const double duration = platform::probeMovie(clip).durationSeconds.value_or(0);
    char line[64];
    std::snprintf(line, sizeof line, "%.3f", duration);
    std::cout << clip.string() << "\nduration " << line << " s\n";
    return 0;
}

} // namespace brimlark::media_tool
