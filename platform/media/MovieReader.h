#pragma once
// The movie reader: one video and one audio track of a movie file, demuxed and
// decoded on a thread of its own into a bounded queue, in file order. The
// consumer takes samples with `next()`; the reader waits while the queue is
// full, so nothing is lost and memory stays at a few samples whatever the
// consumer does. The one reader for exports, players, timelines and posters.
//
// What comes out is asked for in the settings: pictures as 4:2:0 or BGRA
// (turned upright by the track's display matrix on request), sound as
// interleaved float PCM at a requested rate and channel count, and the
// tracks' compressed packets for stream copy. Times are the movie's own
// (presentation time stamps as the file has them), in nanoseconds.
//
//     MovieReader reader({.path = movie, .video = PixelFormat::i420, .upright = true,
//                         .audio = AudioOutputFormat{48000, 2}, .endSeconds = 10});
//     while (auto sample = reader.next()) { ... }
//     if (reader.error()) ...;  // nothing more came because it failed
//
// Files are opened as plain files only (FFmpeg.h); a FIFO, device or folder
// with a movie's name is refused, never waited on.

#include "MediaTypes.h"
#include "MovieProbe.h"
#include "MovieWriter.h"
#include "platform/foundation/Error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brimlark::platform {

struct AudioOutputFormat {
    int sampleRate = 48000;  // 8000…192000, or 0: the track's own rate
    int channels = 2;        // 1…8
};

struct MovieReaderSettings {
    std::filesystem::path path;
    // Decoded pictures of the first video track in this format (i420 or bgra); none: no pictures.
    std::optional<PixelFormat> video;
    // Pictures turned by the track's rotation, so they come out as a player shows them.
    bool upright = false;
    // Decoded sound of the movie's sound track (its live mix where it holds one, else its first),
    // resampled to interleaved float; none: no sound.
    std::optional<AudioOutputFormat> audio;
    // The tracks' compressed packets, undecoded, for stream copy.
    bool videoPackets = false;
    bool audioPackets = false;
    // The part of the movie read. Pictures: from the one showing at the start to the
    // last that starts before the end; sound: cut to the range to the sample;
    // packets: video from the key frame at or before the start, audio those that
    // overlap the range and the one that ends at its start (the decoder's pre-roll). Finite and not negative; the end after the start.
    double startSeconds = 0;
    std::optional<double> endSeconds;  // none: to the end
    // Any picture this near the start may come first instead of the one showing at
    // the start (a key frame there saves decoding up to it): scrubbing, posters.
    double startToleranceSeconds = 0;
    // Pictures must last to the end of the range, or to the end the track's index gives
    // when that comes first: an export never stands its last picture in for pictures
    // the file lacks. A file that stops short (cut before it was read, or while it was)
    // ends the reading with mediaUnreadable, "The movie ends early…", instead.
    bool picturesToTheEnd = false;
    std::size_t queueDepth = 8;        // samples decoded ahead of the consumer
    // Decoding by slices only, never a frame per thread: frame threads hold back the first
    // picture until each of them has a frame in hand, which a still pays for in full.
    bool firstPictureSoon = false;
    // Decoding for an export, beside an encoder that keeps every core busy: one video decoder
    // thread per four usable cores (at least one) instead of the decoder's own one per core and
    // one more. It still decodes faster than the encoder encodes, and spends less CPU and memory
    // on frames handed between its threads.
    bool besideAnEncoder = false;
};

struct MovieSample {
    enum class Kind { video, audio, videoPacket, audioPacket };
    Kind kind = Kind::video;
    // Kind video: in the asked format, `ptsNanoseconds` its time in the movie; `owner`
    // holds the decoded picture, so it stays valid as long as the frame is kept.
    VideoFrame video;
    std::int64_t durationNanoseconds = 0;  // video: how long it is shown (0 when unknown)
    // Kind audio: float32, interleaved, at the asked rate and channels, `ptsNanoseconds` set.
    AudioBuffer audio;
    // Kind videoPacket and audioPacket.
    CodedPacket packet;
};

class MovieReader {
public:
    // Opens the file and starts reading. Throws brimlark::Error (kMediaErrorDomain):
    // mediaUnreadable for a file that cannot be read or is no movie, or that lacks a
    // track asked for (no video when pictures are asked for, no sound when sound is);
    // mediaFormatRefused for a file in a container Brimlark does not read (a playlist);
    // mediaInvalidSettings for a range or format that cannot be.
    explicit MovieReader(MovieReaderSettings settings);
    // Stops the reading thread wherever it is.
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    // The tracks read (none when the movie has no such track).
    const std::optional<VideoTrackTiming>& videoTrack() const;
    const std::optional<AudioTrackFacts>& audioTrack() const;
    // The tracks' coded forms, for MovieWriterSettings::copiedAudioTrack and the export core.
    std::shared_ptr<const CodedTrackFormat> videoTrackFormat() const;
    std::shared_ptr<const CodedTrackFormat> audioTrackFormat() const;

    // The next sample in file order; waits for it. None at the end of the range,
    // after cancel(), or once reading failed (then error() tells why).
    std::optional<MovieSample> next();
    // Forgets what was read ahead and reads on from `seconds` (to the same end), as a
    // range starting there would. From the consumer's thread (a next() waiting elsewhere
    // would return nothing). Throws mediaInvalidSettings for a time that is not finite.
    void seek(double seconds);
    // Stops reading; next() returns nothing from now on. Idempotent.
    void cancel();
    std::optional<Error> error() const;

    // The planes (Y, U, V, at the frame's strides) of a 4:2:0 picture from next() to draw on
    // in place: when `frame` is the only copy left and the decoder keeps no reference to the
    // picture (one later pictures are predicted from); none otherwise, and the picture must
    // then be copied to draw on.
    static std::optional<std::array<std::uint8_t*, 3>> planesToDrawOn(const VideoFrame& frame);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct PixelSize {
    int width = 0;
    int height = 0;
};

// A picture of a movie: BGRA in memory order (opaque), top row first, rows packed.
struct StillPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;  // width * height * 4 bytes
    double seconds = 0;              // the picture's time in the movie
    // The movie's length as its tracks tell it (the longer of picture and sound), when they do.
    std::optional<double> movieSeconds;
};

// The picture of the first video track shown at `seconds`, upright (rotation
// applied), scaled down to fit `maxSize` with its shape kept (a side of 0: no
// limit). Any picture within `toleranceSeconds` of that time will do, which lets
// a key frame nearby save decoding (0: exactly that picture). A time past the end
// gives the last picture, one before 0 the first. Throws brimlark::Error: the file
// cannot be read, has no video track or no picture decodes (mediaUnreadable,
// mediaDecodingFailed); a time or tolerance that is not finite, or a negative
// tolerance or size (mediaInvalidSettings).
StillPicture frameAt(const std::filesystem::path& path, double seconds, double toleranceSeconds = 0,
                     PixelSize maxSize = {});

// The pictures at each of `times`, as frameAt makes them, from one reader whose decoder is kept
// from one time to the next (cheaper than a reader per picture, most for large pictures). `each`
// gets every time's index and its picture, or none when that picture could not be made; the
// other times are tried all the same. Throws mediaInvalidSettings for a tolerance or size that
// cannot be (before any picture); a time that is not finite gets none.
void framesAt(const std::filesystem::path& path, const std::vector<double>& times, double toleranceSeconds,
              PixelSize maxSize, const std::function<void(std::size_t, std::optional<StillPicture>)>& each);

// The times of the first video track's key frames nearest each of `times`, in seconds, read from
// the file's index (nothing is decoded): where a picture costs one decode. A time the index says
// nothing about comes back as it is. Throws brimlark::Error for a file that cannot be read or has
// no video track (mediaUnreadable).
std::vector<double> nearestKeyFrameTimes(const std::filesystem::path& path, const std::vector<double>& times);

} // namespace brimlark::platform
