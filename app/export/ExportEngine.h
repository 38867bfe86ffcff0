#pragma once
// One recording exported for one destination: the picture filled to the
// destination's size when the shapes differ, or framed on the card of a frame
// style (at the destination's size, or the canvas for `file`) as a layer tree,
// captions burnt in over it, cut to the destination's length limit, with a preset chosen for this
// machine's encoder. A framed composition with its camera bubble is exported
// as it is. Written as a new file "<stem>.<destination>.mp4" in the output folder, or the first
// free of "<stem>.<destination>-2.mp4" and on when a file has that name (NewFile): nothing there
// is ever replaced, an earlier export included, and a failure leaves nothing.

#include "ExportDestinations.h"
#include "app/composition/Exporter.h"
#include "app/composition/FrameEnvironment.h"
#include "app/composition/FramedComposition.h"
#include "app/core/FrameStyle.h"
#include "app/transcripts/CaptionTrack.h"
#include "platform/foundation/Error.h"

#include <QColor>

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace brimlark {

namespace ExportSheetError {
inline constexpr const char* kErrorDomain = "Brimlark.ExportSheet";
enum Code : long { sessionFailed = 1, missingVideoTrack = 2, noCompatiblePreset = 3, unknown = 4 };
// "Export failed: " and the text.
Error sessionFailedError(const std::string& text);
// "This file has no picture, so it can't be exported as a movie."
Error missingVideoTrackError();
// "No compatible export preset for this asset."
Error noCompatiblePresetError();
// "Export failed for an unknown reason."
Error unknownError();
} // namespace ExportSheetError

struct RecordingExport {
    std::filesystem::path source;        // the recording, or a rendered variant of it
    std::filesystem::path outputFolder;  // made, with its parents, when missing
    ExportDestination destination = ExportDestination::file;
    std::optional<FrameStyle> frameStyle;  // framed when given and enabled
    // Exported as it is when given: the style and the captions are not used.
    std::optional<FramedComposition> webcamComposition;
    // The recording whose caption side file is burnt in; none: `source`.
    std::optional<std::filesystem::path> captionTrackPath;
    // The name the written file starts with; empty: the source's stem. A
    // rendered variant passes the recording's, so its export is named after it.
    std::string stem;
    std::function<void(double)> onProgress;  // 0…1 from the exporting thread; 1.0 only on success
    std::stop_token stop;
};

// What the engine reads besides the movie; tests and tools stand in.
struct ExportEnvironment {
    // The recording's caption track as stored; by default the caption side file.
    std::function<std::optional<CaptionTrack>(const std::string& recordingPath)> captionTrack;
    // The account's brand colour, asked only for boxed captions; none by default.
    std::function<std::optional<QColor>()> brandColor;
    const ScreenInfo* screens = &systemScreenInfo();
    const DesktopPicture* desktop = &systemDesktopPicture();
    // Whether a preset can export a composition here; by default the exporter's answer.
    std::function<bool(ExportPreset, const Composition&, const std::optional<VideoComposition>&)> isCompatible;
};

// Everything an export of a recording is made of, before anything is encoded.
struct ExportPlan {
    CompositionExport session;   // composition, video composition (none: the source as it is), preset, range
    Size displayedSize;          // the source's upright size
    bool framed = false;
    bool filled = false;
    bool captioned = false;
};

// The log line of every recording export, and of the queue of a run, named by
// `place`: whether it is framed, and the style's background ("nil" without a style).
std::string frameBakeLogLine(const std::optional<FrameStyle>& style, std::string_view place = "exportRecording");

// Reads the source's facts and decides (blocks). Throws missingVideoTrack, the
// engine's error when the source cannot be read, and noCompatiblePreset.
ExportPlan planRecordingExport(const RecordingExport& request, const ExportEnvironment& environment = {});

// Blocks until written: run it on a worker. Returns the written file. Throws
// brimlark::Error: the ExportSheetError cases, the engine's error when the
// source cannot be read, POSIX errors when the output folder cannot be made.
std::filesystem::path exportRecording(const RecordingExport& request, const ExportEnvironment& environment = {});

// A framed composition (window, card, camera bubble) exported as it is, into a new
// "<stem>.<destination>.mp4" (the first free name, as above): the camera ladder's preset, the destination's
// length limit. Blocks.
std::filesystem::path exportWebcamFramed(const FramedComposition& framed, const std::string& stem,
                                         const std::filesystem::path& outputFolder, ExportDestination destination,
                                         const std::function<void(double)>& onProgress, std::stop_token stop = {},
                                         const ExportEnvironment& environment = {});

// Runs one prepared export into a new file named after its target (the first free name, as
// above) and returns that file; 1.0 reaches `onProgress` only after success. Any failure becomes
// sessionFailed with its message.
std::filesystem::path runExport(CompositionExport session, const std::function<void(double)>& onProgress);

} // namespace brimlark
