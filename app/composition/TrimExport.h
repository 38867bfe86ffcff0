#pragma once
// The in-place trim's one range exporter: a recording cut down to the ranges it
// keeps, laid end to end, replacing the recording file only once the cut is
// complete. The review window's trim and the trim editor both export through it.

#include "app/core/KeptRangeMap.h"
#include "platform/media/MovieExport.h"

#include <filesystem>
#include <stop_token>
#include <vector>

namespace brimlark {

class Composition;

// The composition of a cut: one segment per kept range on a video track (the
// recording's first video track, upright as it was) and, when the recording has
// sound, on an audio track (its first audio track). Ranges are walked as given:
// each is clipped to the movie, and one with nothing left is skipped. Reads the
// file's facts: blocks.
Composition keptRangeComposition(const std::filesystem::path& recording, const std::vector<KeptRange>& kept);

// Cuts the recording at `recording` (an existing regular file, never a link or
// anything else) to `kept` at the highest quality, as QuickTime for ".mov" and
// MP4 otherwise, fast start, written beside it and renamed over it only when
// complete. Blocks: run it on a worker. Throws brimlark::Error (the export's,
// or "POSIX" EINVAL for a path that is not a regular file, or nothing kept);
// the recording then stays as it was.
void exportKeptRanges(const std::filesystem::path& recording, const std::vector<KeptRange>& kept,
                      const platform::ExportProgress& onProgress = {}, std::stop_token stop = {});

} // namespace brimlark
