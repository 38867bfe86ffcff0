#pragma once
// The one range exporter: a recording cut down to the ranges it keeps, laid end
// to end. The in-place trim replaces the recording with the cut; a clip writes
// one range to a file of its own. Either way the movie is written to a hidden
// temporary file created exclusively beside the target and renamed over it only
// once complete, so a failure or a cancel leaves the target as it was and no
// temporary file behind.
//
// Where the cut allows (every range starts on a key frame, no reordered frames,
// AAC sound) the packets are copied; otherwise the cut is encoded at the
// highest quality. Both are frame-exact: a range holds the pictures shown from
// its start up to its end.

#include "app/core/KeptRangeMap.h"
#include "platform/media/MovieExport.h"

#include <filesystem>
#include <stop_token>
#include <vector>

namespace brimlark {

class Composition;

// How a cut was written.
enum class KeptRangeMethod { copy, encode };

// The tag of the exporter's temporary files, ".brimlark-edit-<UUID>.<extension>".
inline constexpr const char* kKeptRangeTemporaryTag = "brimlark-edit";

// The composition of a cut: one segment per kept range on a video track (the
// recording's first video track, upright as it was) and, when the recording has
// sound, on an audio track (its first audio track). Ranges are walked as given:
// each is clipped to the movie, and one with nothing left is skipped. Reads the
// file's facts: blocks.
Composition keptRangeComposition(const std::filesystem::path& recording, const std::vector<KeptRange>& kept);

// Writes `kept` of `source` to `target` (`source` itself for an in-place trim),
// as QuickTime for a ".mov" target in any case and MP4 otherwise, fast start.
// The source is read through a link; a link at the target is replaced, never
// written through; an existing target keeps its mode. Leftovers of a killed
// export in the target's folder are removed first. Progress is the share of the
// cut written; the stop is checked per packet and again before the rename.
// Blocks: run it on a worker. Throws brimlark::Error: Exporter::noVideoTrack
// ("This file has no video track."), "POSIX" EINVAL for a source or target that
// is no file or nothing kept, the engine's errors, and
// platform::exportCancelledError() when stopped; the target then stays as it was.
KeptRangeMethod exportKeptRanges(const std::filesystem::path& source, const std::vector<KeptRange>& kept,
                                 const std::filesystem::path& target, const platform::ExportProgress& onProgress = {},
                                 std::stop_token stop = {});

// The in-place trim: the recording replaced by its cut.
KeptRangeMethod exportKeptRanges(const std::filesystem::path& recording, const std::vector<KeptRange>& kept,
                                 const platform::ExportProgress& onProgress = {}, std::stop_token stop = {});

} // namespace brimlark
