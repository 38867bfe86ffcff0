// brimlark-media clip rec.mp4 START END
//     writes START…END seconds of a recording to a new file beside it as the create-clip sheet
//     does: "<stem>.clip.<start>-<end>.mp4", or the next free name ("…-2.mp4" and on) when a
//     file has that name, which is left as it is and named on a line of its own; prints the
//     clip's path and its duration. A range reaching past the end of the recording makes no clip.
#include "ClipCommand.h"

#include "ExportCommands.h"

#include "app/editors/ClipExport.h"
#include "app/editors/ClipRules.h"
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
    if (const auto first = clipFilePath(words[2], *start, *end); clip.filename() != first.filename())
        std::cout << first.string() << " is taken: left as it is\n";
    return 0;
}

} // namespace brimlark::media_tool
