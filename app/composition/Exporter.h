#pragma once
// Exports a composition to a movie file on the export core: a stream copy for
// Passthrough, otherwise the renderer's frames encoded at the preset's size
// and bit rate with the composition's sound as AAC. Written beside the target
// and renamed over it only when complete.

#include "Composition.h"
#include "ExportPreset.h"
#include "platform/media/MovieExport.h"

#include <filesystem>
#include <optional>
#include <stop_token>

namespace brimlark {

struct CompositionExport {
    Composition composition;
    // How the picture is made; none: the first video track as it is (upright).
    std::optional<VideoComposition> videoComposition;
    ExportPreset preset = ExportPreset::highestQuality;
    std::filesystem::path target;
    platform::MovieContainer container = platform::MovieContainer::mp4;  // of an encode; a copy is MP4
    std::optional<platform::ExportTimeRange> range;  // of the composition's timeline
    platform::ExportProgress onProgress;             // from the exporting thread
    std::stop_token stop;
};

namespace Exporter {

inline constexpr const char* kErrorDomain = "Brimlark.Export";
enum ErrorCode : long { noVideoTrack = 1, noCompatiblePreset = 2, passthroughNeedsOneSource = 3 };

// Whether the preset can export a composition of this render size here.
bool isPresetCompatible(ExportPreset preset, Size renderSize);

// Whether `exportComposition` can write this composition with the preset into
// an MPEG-4 file here: a copy needs one source movie on the first video track;
// an encode, a picture this machine's H.264 encoder takes, of the video
// composition's render size or, without one, the first video track's upright
// size. Reads the source's facts when no video composition is given: blocks.
bool isPresetCompatible(ExportPreset preset, const Composition& composition,
                        const std::optional<VideoComposition>& videoComposition);

// Blocks until written: run it on a worker. Throws brimlark::Error: ours above,
// the engine's when a source cannot be read or the target written, and
// platform::exportCancelledError() when stopped; the target then stays as it was.
void exportComposition(const CompositionExport& request);

} // namespace Exporter
} // namespace brimlark
