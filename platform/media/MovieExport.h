#pragma once
// The export core: one movie made from another, written to a temporary file
// beside the target and renamed over it only when complete, so a failure or a
// cancel leaves the old file whole and no partial file behind.
//
// Two ways: a stream copy (remux) when nothing is re-rendered, and a re-encode
// through the movie writer under the wait policy (nothing dropped). Both take
// a time range, write a fast-start movie, report progress and can be stopped.
// The trim and clip exports extend this with kept ranges.

#include "MediaError.h"
#include "MovieProbe.h"
#include "MovieWriter.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brimlark::platform {

// Seconds of the source: from `startSeconds` for `durationSeconds` (none: to the end).
struct ExportTimeRange {
    double startSeconds = 0;
    std::optional<double> durationSeconds;
};

// Called with the share done, 0…1, from the exporting thread; 1.0 once, on success.
using ExportProgress = std::function<void(double fraction)>;

// The error of a stopped export: mediaWriteFailed's domain, this code.
inline constexpr long kExportCancelledCode = 100;
Error exportCancelledError();
bool isExportCancelled(const Error& error);

// Whether this FFmpeg build has the H.264 encoder exports write with.
bool h264EncoderAvailable();

// Copies the first video track and the first audio track of `source` into a
// fast-start MP4 at `target`, packets unchanged. A range starting after 0
// begins at the key frame at or before its start (a copy cannot cut between
// key frames); its end cuts at the first packet at or after it. The rotation
// travels as the track's display matrix. Throws brimlark::Error: the source
// cannot be read (mediaUnreadable), has no video in the range, or the target
// cannot be written (mediaWriteFailed), or the export was stopped
// (exportCancelledError).
void remuxMovie(const std::filesystem::path& source, const std::filesystem::path& target,
                const std::optional<ExportTimeRange>& range = std::nullopt, const ExportProgress& onProgress = {},
                std::stop_token stop = {});

// Why copyMovieRanges cannot cut these ranges of `source` frame-exactly, in words
// that follow "This cut was encoded because …" ("its pictures are stored out of
// order (B-frames)"); none when it can. It can when the first video track has no
// reordered frames and either shows a key frame at the start of every range or
// is H.264 whose pictures the encoder can remake (see RangeSplice.h), and the
// first audio track, if any, is AAC this build decodes (so a sound that could
// not be encoded either is never copied blind). Reads the file.
std::optional<std::string> whyRangesCannotBeCopied(const std::filesystem::path& source,
                                                   const std::vector<ExportTimeRange>& ranges);

// The error of a copy that met a frame it cannot cut exactly (a reordered
// frame, a range not starting on a key frame of a movie whose pictures cannot be
// remade): encode instead. Its message says why.
inline constexpr long kCopyNotExactCode = 101;
bool isCopyNotExact(const Error& error);

// What a range copy re-encoded: the pictures from cuts between key frames to the next key frame.
struct RangeCopy {
    int pictures = 0;
    double seconds = 0;
    // Why the sound could not be cut to the sample, in words that follow "sound copied by packet: "
    // ("this build has no AAC encoder"); empty when it was (or there is none).
    std::string soundByPacketBecause;
    // Where in the source the first instant of each range comes from, seconds: of its pictures (none
    // for a range past the last picture) and of its sound (none when it was copied by packet). A cut
    // that lands on its ranges has their starts here, to a tick of the track.
    std::vector<double> picturesFrom, soundFrom;
};

// Copies the ranges of the first video and first audio track of `source`, laid
// end to end in the order given, into `target` as `container`, fast start. Each
// range keeps exactly its own span of both tracks and lasts its length in the
// target: the picture shown at its start shows from there (its earlier part cut
// off: copied with a later stamp and a shorter duration when it is a key frame),
// the pictures after it keep their times, and the last is cut short where the
// next range begins; the display matrix travels along. Pictures are copied packet
// for packet, except those from a start between key frames up to the next key
// frame, which are decoded and encoded again to sit between the copied ones. The
// sound is the source's decoded samples of each range (from its start to its
// end), to the sample, laid end to end (see RangeSound.h): the longest range's
// packets copied, the other ranges' sound encoded again; a single range's is all
// copied. Where it cannot be encoded again, each range takes the sound packets
// starting in its span, and the result says why. `target` is written in place: it
// is the caller's temporary file. Throws like remuxMovie, and the error above.
RangeCopy copyMovieRanges(const std::filesystem::path& source, const std::filesystem::path& target,
                          const std::vector<ExportTimeRange>& ranges, MovieContainer container,
                          const ExportProgress& onProgress = {}, std::stop_token stop = {});

// A re-encode in progress: the caller appends pictures and sound (waiting for
// room, never dropping) and finishes; the writer's output is committed over
// `settings.path` only when finished. `durationSeconds` is the length of the
// movie made: with own stamps its last picture shows up to there (however few
// pictures it has), unless the settings end the pictures elsewhere
// (videoEndNanoseconds); progress follows the pictures' stamps against it.
// Stopping (the token, or destroying it unfinished) cancels the writer and
// leaves the target whole.
class MovieEncode {
public:
    // Forces the wait policy and writing beside the target; throws like
    // MovieWriter when the settings cannot work, and when writing cannot start.
    MovieEncode(MovieWriterSettings settings, double durationSeconds, ExportProgress onProgress,
                std::stop_token stop = {});
    ~MovieEncode();
    MovieEncode(const MovieEncode&) = delete;
    MovieEncode& operator=(const MovieEncode&) = delete;

    // Any thread; one thread per kind. False once the export has stopped or failed.
    bool appendVideo(VideoFrame frame);
    bool appendAudio(int track, const AudioBuffer& buffer);
    bool appendAudioPacket(CodedPacket packet);

    // Drains and commits; then reports 1.0. Throws the writer's error, or
    // exportCancelledError when stopped.
    void finish();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace brimlark::platform
