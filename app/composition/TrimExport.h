#pragma once
// The one range exporter: a recording cut down to the ranges it keeps, laid end
// to end. The in-place trim replaces the recording with the cut; a clip writes
// one range to a new file of its own, never over another. Either way the movie
// is written to a hidden temporary file created exclusively beside the target
// and given the target's name only once complete, so a failure or a cancel
// leaves the target as it was and no temporary file behind.
//
// Where the recording allows (no reordered frames, AAC sound, and H.264 whose
// pictures the encoder can remake or every range starting on a key frame) the
// packets are copied, and only the pictures from a start between key frames to
// the next key frame are encoded again, as the recording was; otherwise the cut
// is encoded whole at the highest quality, and says why. Both are frame-exact: a
// range keeps exactly its own span of picture and sound, the picture shown at its
// start shown from there (its earlier part cut off) and the last cut short where
// the next range begins, so the cut lasts what its ranges keep (the side files'
// timeline) and every picture and sound keeps its place in it.

#include "app/core/KeptRangeMap.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/media/MovieExport.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brimlark {

class Composition;

// How a cut was written.
enum class KeptRangeMethod { copy, encode };

// The tag of the exporter's temporary files, ".brimlark-edit-<UUID>.<extension>".
inline constexpr const char* kKeptRangeTemporaryTag = "brimlark-edit";

// The composition of a cut: one segment per kept range on a video track (the
// recording's first video track, upright as it was) and, when the recording has
// sound, on an audio track (its first audio track), each from the range's start
// (the picture shown there shown from it), for the range's length or
// up to where that track ends, whichever comes first (sound may outlast the pictures: a range past
// the last picture has sound alone). The ranges are times of the movie's time
// line, from its first instant (MovieFacts); the segments read the file's own
// stamps. Ranges are walked as given: each is clipped to the movie (to where its
// pictures really stop, when its file was cut short), and one with nothing left is
// skipped. Reads the file's facts: blocks.
Composition keptRangeComposition(const std::filesystem::path& recording, const std::vector<KeptRange>& kept);

// What a cut came to.
struct KeptRangeCut {
    KeptRangeMethod method = KeptRangeMethod::encode;
    // Copied: the seconds of pictures encoded again around cuts between key frames.
    double reencodedSeconds = 0;
    // Encoded: why it could not be copied ("its pictures are stored out of order (B-frames)").
    std::string encodedBecause;
    // Copied: why its sound could not be cut to the sample, so each range took the sound packets
    // starting in it ("this build has no AAC encoder"); empty when it was.
    std::string soundByPacketBecause;
    double keptSeconds = 0;   // the length written
    double askedSeconds = 0;  // the length of the ranges asked for, as far as the movie's index reaches
    // Where the recording's pictures stop when its file holds fewer than its index lists (it was
    // cut short): the cut keeps only what lies before. None for a whole recording.
    std::optional<double> recordingEndsAtSeconds;
    // How the index's length compares: what the recording claims to last.
    double recordingClaimsSeconds = 0;
    // The file the cut was written to: the target, or the name a new file took.
    std::filesystem::path written;
    // An in-place trim whose one range keeps the whole recording: nothing was written, the file
    // is as it was.
    bool keptWhole = false;
};

// How the cut was written, in a line: "copy: re-encoded 1.3 s" (with ", sound copied by packet: "
// and why, when its sound could not be cut to the sample) or "re-encode: its pictures are stored out
// of order (B-frames)".
std::string keptRangeMethodNote(const KeptRangeCut& cut);

// The user's words for a trim that kept the whole recording ("Nothing to cut: the kept range is
// all of take.mp4, so it was left as it is."); empty for one that cut.
std::string keptWholeNote(const KeptRangeCut& cut);

// The user's words for a cut of a recording that ends early: "The recording ends early, at
// 9.93 s of the 20.00 s it claims: the 7.07 s asked after that were not kept." (`unkeptWere` ends
// it); a shortfall under 0.01 s is given in thousandths. Empty for a whole one.
std::string endedEarlyNote(const KeptRangeCut& cut, const std::string& unkeptWere = "were not kept");

// What became of a file a job read while it worked, by what is at its path now: "<name> was moved
// away or deleted while <during>" when nothing is, else "<name> was replaced or changed while <during>".
std::string sourceChangedText(const std::filesystem::path& source, const std::string& during);

// The kept ranges as far as the cut holds them: those of a recording that ends early stop
// where it does (a range wholly after that is dropped); the others as given.
std::vector<KeptRange> keptRangesWritten(const std::vector<KeptRange>& kept, const KeptRangeCut& cut);

// Called once the cut is written and checked, just before it replaces the target, with what was
// written and what the target will then be. A throw leaves the target as it was.
using BeforeKeptRangeReplace = std::function<void(const KeptRangeCut& cut, const FileIdentity& written)>;

// Writes `kept` of `source` to `target` (`source` itself for an in-place trim),
// as QuickTime for a ".mov" target in any case and MP4 otherwise, fast start.
// The ranges are those keptRangesProblem accepts for the movie's length by its
// index (in order, not overlapping, inside the movie); others are refused
// ("POSIX" EINVAL, with the reason) before anything is written.
// The source is read through a link; a link at the target is replaced, never
// written through; an existing target keeps its mode. Leftovers of a killed
// export in the target's folder are removed first. Progress is the share of the
// cut written; the stop is checked per packet and again before the rename.
//
// One edit writes a recording at a time: an existing target is locked (flock, so
// across processes) for the whole cut, and a second edit is refused ("POSIX"
// EBUSY). A target someone marked read-only is refused (EACCES). The source is
// read through the descriptor opened first, and the cut replaces the target only
// if the source is still the file it read (device, inode, size, modification
// time; else ESTALE), for an in-place trim checked in one step with the
// replacement (FileReplacement::commitReplacing), and, when it is shorter than
// asked by more than a frame and a half, only because the recording itself ends
// early (the result says so). Its length is its longest track's, judged against
// what the ranges keep of each track; and a copy must land on its ranges, each
// track of each range beginning where the range starts (mediaWriteFailed otherwise).
//
// Blocks: run it on a worker. Throws brimlark::Error: Exporter::noVideoTrack
// ("This file has no picture, so it can't be cut as a movie."), "POSIX" EINVAL for a
// source or target that is no file, ranges refused, nothing kept or no picture kept, EBUSY, EACCES and ESTALE as above,
// the engine's errors, and platform::exportCancelledError() when stopped; the target then
// stays as it was, and so does whatever was moved to its path meanwhile.
KeptRangeCut exportKeptRanges(const std::filesystem::path& source, const std::vector<KeptRange>& kept,
                              const std::filesystem::path& target, const platform::ExportProgress& onProgress = {},
                              std::stop_token stop = {}, const BeforeKeptRangeReplace& beforeReplace = {});

// The in-place trim: the recording replaced by its cut. One range that keeps the whole of a
// recording that is whole (to a millisecond at either end) is nothing to do: the file is left as it
// is, and the result says so (keptWhole).
KeptRangeCut exportKeptRanges(const std::filesystem::path& recording, const std::vector<KeptRange>& kept,
                              const platform::ExportProgress& onProgress = {}, std::stop_token stop = {},
                              const BeforeKeptRangeReplace& beforeReplace = {});

// A new file: `kept` of `source` written as above, but never over a file that is there. The
// complete cut takes `name`, or when a file has that name the first free of "<stem>-2<ext>",
// "<stem>-3<ext>"… beside it (firstFreeName), by a move that refuses an existing name, so nothing
// there is replaced, whoever made it and whenever; `written` in the result names the file.
// `beforeLanding` is called as `beforeReplace` is, before the file takes its name.
KeptRangeCut exportKeptRangesToNewFile(const std::filesystem::path& source, const std::vector<KeptRange>& kept,
                                       const std::filesystem::path& name, const platform::ExportProgress& onProgress = {},
                                       std::stop_token stop = {}, const BeforeKeptRangeReplace& beforeLanding = {});

} // namespace brimlark
