#pragma once
// A recording's side files carried onto its trimmed timeline: the cursor
// file's times, and the camera movie recut to the same kept ranges. Both go
// through `KeptRangeMap`, as the caption and transcript remaps do.

#include "app/core/KeptRangeMap.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

namespace brimlark::SidecarRemap {

// Rewrites the cursor file's "samples" and "clicks" (when each is an array of
// objects): an element with a numeric "t" is dropped where the map drops its
// time and gets its new time otherwise; elements without a numeric "t", other
// keys and other fields stay as they are. Written atomically as compact JSON.
// False when nothing was written: the ranges are refused as the trim refuses
// them (KeptRangeMap), the file cannot be read (not a regular file, past the
// read limit), is no JSON object, or cannot be written.
bool remapCursorSidecar(const std::filesystem::path& path, const std::vector<KeptRange>& keptRanges);

// The log line of a recut that could not be made.
inline constexpr const char* kRecutSkippedPrefix = "Brimlark: webcam sidecar recut skipped: ";

// Recuts the camera movie that started `webcamStartOffset` seconds into the
// recording: the kept ranges moved by −offset and held to the movie's length,
// laid end to end, re-encoded into ".sidecar-recut-<UUID>.mov" beside it
// (created exclusively) and renamed over it. Returns the camera's new offset:
// where the old one lands on the new timeline, or where the next kept range
// begins when it fell in a cut; when no part of the camera is kept, the movie
// stays and the offset is the new timeline's length, so no bubble shows. None
// when the movie stays as it was: the path is not a regular file, the ranges
// are refused as the trim refuses them (KeptRangeMap), the movie cannot be
// read or written, or `stop` was requested;
// the temporary file is gone then and reading or replacing failures are logged
// with `kRecutSkippedPrefix`. Blocks: run it on a worker.
std::optional<double> recutVideoSidecar(const std::filesystem::path& path, const std::vector<KeptRange>& keptRanges,
                                        double webcamStartOffset = 0, std::stop_token stop = {});

} // namespace brimlark::SidecarRemap
