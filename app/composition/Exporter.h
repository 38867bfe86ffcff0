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
    // For an intermediate that is encoded again later (the zoomed copy): x264's
    // constant quality instead of the preset's bit rate.
    std::optional<int> constantQuality;
    // The first audio track's packets written as they are instead of decoded and
    // encoded again. Taken when that track is one whole source track placed at 0 and
    // the export starts at 0; otherwise the sound is encoded as usual.
    bool copyAudioPackets = false;
    // The channels of the encoded sound (the reader's default order for the count: a 5.1
    // source's own); none: stereo, as a new file for sharing is written.
    std::optional<int> audioChannels;
};

namespace Exporter {

inline constexpr const char* kErrorDomain = "Brimlark.Export";
enum ErrorCode : long { noVideoTrack = 1, noCompatiblePreset = 2, passthroughNeedsOneSource = 3 };

// The refusal of a file without pictures (sound only), noVideoTrack, in the person's words:
// "This file has no picture, so it can't be " + `done` + " as a movie." ("cut", "exported").
Error noPictureError(const std::string& done);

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
