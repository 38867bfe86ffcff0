#pragma once
// Whether auto zoom applies to a capture, and the zoomed copy that exports and
// uploads use instead of the recording when it does.

#include "app/core/CaptureModel.h"
#include "app/core/PresentationStore.h"
#include "platform/media/MovieExport.h"

#include <filesystem>
#include <optional>
#include <string>

namespace brimlark::PresentationComposer {

// A recording, not of a window, with a cursor data path that is not empty.
// Looks at no file.
bool zoomEligible(const Capture& capture);

// Eligible, and its presentation side file has zoom on; the file is read only
// for an eligible capture. Main thread, like the store.
bool zoomIsActive(const Capture& capture, const PresentationStore& store = PresentationStore::shared());

// Renders the zoomed copy into a new "brimlark-zoom-<UUID>.<extension as
// written, or mp4>" in the system temporary folder, made exclusively, and
// returns its path; the caller owns the file. None when there is nothing to
// zoom (no file left, nothing logged) and when rendering fails (the file is
// removed and "[zoom] render failed: <message>" logged); the caller then uses
// the recording itself. Progress as ZoomComposition::exportMovie reports it.
// Blocks: run it on a worker.
std::optional<std::filesystem::path> renderZoomTemp(const std::string& recordingPath,
                                                    const std::optional<std::string>& cursorDataPath,
                                                    const platform::ExportProgress& onProgress = {});

} // namespace brimlark::PresentationComposer
