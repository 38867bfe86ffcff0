#pragma once
// A copy of a recording with its captions burnt into the picture, for sharing: the source's first
// video track (upright) and first audio track re-rendered with the caption layers drawn over every
// frame, H.264 with the sound's packets copied, fast-start, into a new file
// "brimlark-captioned-<UUID>.mp4" in the system temporary folder that belongs to the caller once
// returned. The recording is used as it is (no camera bubble, no frame).

#include "app/composition/ExportPreset.h"
#include "app/transcripts/CaptionTrack.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Geometry.h"

#include <QColor>

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace brimlark {

class CaptionTrackStore;

namespace CaptionBurnExporter {

inline constexpr const char* kErrorDomain = "Brimlark.CaptionBurn";
enum ErrorCode : long { exportFailedCode = 1, missingVideoTrackCode = 2 };
// "Caption rendering failed: " and the message.
Error exportFailed(const std::string& message);
// "The recording has no video track to caption."
Error missingVideoTrack();

// The track saved for the recording when it is enabled and has segments; otherwise none.
std::optional<CaptionTrack> burnableTrack(const std::string& recordingPath, const CaptionTrackStore& store);

// The export preset for a render size: the first of 960x540, 1280x720, 1920x1080, 3840x2160 whose
// long side + 1 reaches the render's longer side and that `isCompatible` accepts, trying each larger
// one in turn; HighestQuality when none is left, or unasked past 3841.
ExportPreset choosePreset(Size renderSize, const std::function<bool(ExportPreset)>& isCompatible);

// Blocks until written: run it on a worker. Returns the new file. Throws brimlark::Error:
// missingVideoTrack, exportFailed (the export failed or was stopped; the new file is removed), or the
// engine's error when the source cannot be read. A disabled or empty track gives a plain re-encode.
// Until it returns, the new file is registered to go should a signal end a program that removes its
// temporaries (installTerminationCleanup).
std::filesystem::path burn(const std::filesystem::path& source, const CaptionTrack& track,
                           const std::optional<QColor>& brandColor, std::stop_token stop = {});

} // namespace CaptionBurnExporter
} // namespace brimlark
