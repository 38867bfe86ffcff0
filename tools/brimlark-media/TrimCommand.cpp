// brimlark-media trim rec.mp4 --keep 0-2,4-10
//     cuts a recording in place to the kept ranges with the trim's range exporter; prints
//     "Saved.", the new duration and how the cut was written ("copy: re-encoded 1.3 s", with
//     ", sound copied by packet: " and why when its sound could not be cut to the sample, or
//     "re-encode: " and why it could not be copied). A recording that
//     ends early is cut to what it holds: that is said instead of "Saved.", and the status is 1.
//     Ranges out of order, overlapping, keeping nothing or reaching past the end of the recording
//     are refused with the reason, as the side files' remap refuses them, and nothing is written
//     (status 2 when the command line shows it, 1 when the recording does).
#include "TrimCommand.h"

#include "ExportCommands.h"

#include "app/composition/TrimExport.h"
#include "platform/media/MovieProbe.h"

#include <cstdio>
#include <iostream>

namespace brimlark::media_tool {

int trimCommand(const std::vector<std::string>& words) {
    if (words.size() != 5 || words[3] != "--keep") {
        std::cerr << "usage: brimlark-media trim rec.mp4 --keep START-END[,START-END...]\n";
        return 2;
    }
    const auto kept = keptRanges(words[4]);
    if (!kept) return 2;
    const KeptRangeCut cut = exportKeptRanges(words[2], *kept);
    const double duration = platform::probeMovie(words[2]).durationSeconds.value_or(0);
    char line[64];
    std::snprintf(line, sizeof line, "%.3f", duration);
    const std::string note = endedEarlyNote(cut);
    std::cout << (note.empty() ? "Saved." : note) << "\nduration " << line << " s\n"
              << keptRangeMethodNote(cut) << "\n";
    return note.empty() ? 0 : 1;
}

} // namespace brimlark::media_tool
