#pragma once
// Whether auto zoom applies to a capture, and the zoomed copy that exports and
// uploads use instead of the recording when it does.

#include "app/core/CaptureModel.h"
#include "app/core/PresentationStore.h"
#include "platform/media/MovieExport.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace brimlark::PresentationComposer {

// A recording, not of a window, with a cursor data path that is not empty.
// Looks at no file.
bool zoomEligible(const Capture& capture);

// Eligible, and its presentation side file has zoom on; the file is read only
// for an eligible capture. Main thread, like the store.
bool zoomIsActive(const Capture& capture, const PresentationStore& store = PresentationStore::shared());

// The zoomed copies' names in the temporary folder, and how long one left there
// unused is taken for a leftover of a process that was killed while it held it.
inline constexpr const char* kZoomTemporaryPrefix = "brimlark-zoom-";
inline constexpr std::chrono::seconds kZoomTemporaryUnusedFor = std::chrono::hours(24);

// Renders the zoomed copy into a new "brimlark-zoom-<UUID>.<extension as
// written, or mp4>" in the system temporary folder, made exclusively, and
// returns its path; the caller owns the file. Copies that killed processes left
// there go first: unheld, and empty (never finished) or unused for a day. None when there is nothing to
// zoom (no file left, nothing logged) and when rendering fails (the file is
// removed and "[zoom] render failed: <message>" logged); the caller then uses
// the recording itself. Progress as ZoomComposition::exportMovie reports it.
// A stop (a quit) ends the render at once: none, the file removed, nothing logged.
// Blocks: run it on a worker.
std::optional<std::filesystem::path> renderZoomTemp(const std::string& recordingPath,
                                                    const std::optional<std::string>& cursorDataPath,
                                                    const platform::ExportProgress& onProgress = {},
                                                    std::stop_token stop = {});

} // namespace brimlark::PresentationComposer
