#pragma once
// The movie writer: H.264 video and AAC (or copied) audio tracks into an MP4 or
// QuickTime file.
//
// A pipeline of stages on threads of their own: the video encoder, one encoder
// per audio track, and the muxer, with bounded queues between them. `append…`
// only queues. What happens when an input queue is full is the caller's
// choice: live recording drops the sample (counted, so capture never waits),
// an export waits for room (nothing is lost, nobody polls).
//
// The picture's timing is the caller's choice too. On the frame grid (live
// screen recording) each frame sits on the grid of the settings' rate counted
// from the session start, a missed tick repeating the previous picture; a longer
// gap (the recorder stopped, the machine suspended) is held by the previous
// picture without encoding it for every slot, and so, live, is every gap before a
// picture that came late (the encoder fell behind on a busy machine: the newest
// picture queued is taken, the older ones are dropped and counted). With
// its own stamps (a camera, an export) each frame keeps its time, in the
// settings' time base; a stamp not after the previous one is moved just past it.
//
// Where the file is written: a live recording writes the target itself as a
// fragmented movie (a fragment every quarter second of picture, whatever the audio
// does), so a process killed mid-recording leaves a file that plays up to its
// last complete fragment; `finishWriting` turns it into an ordinary fast-start
// movie (index first) by a stream copy into a file beside it that then replaces
// it. An export (`commitOnSuccess`) writes a fast-start movie to a temporary file
// beside the target and renames it over the target only when it is complete: a
// failure or a cancel leaves the old file whole and no temporary file behind.

#include "BoundedQueue.h"
#include "MediaTypes.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVPacket;

namespace brimlark::platform {

// The tag of the temporary files exports write beside their target (FileReplacement's
// naming). An export killed mid-way leaves one behind; the next export into that folder
// removes it.
inline constexpr const char* kExportTemporaryTag = "export";

enum class MovieContainer {
    mp4,        // ".mp4"
    quickTime,  // ".mov"
};

enum class VideoTiming {
    frameGrid,  // frame n at n / frameRate after the session start; gaps repeat (or, long, hold) the previous picture
    ownStamps,  // each frame at its own stamp, in 1 / timeBaseDenominator; nothing repeated
};

// The live mix of a recording's two sound tracks (MovieWriterSettings::liveMix).
enum class LiveAudioMix {
    none,       // no mix track
    alongside,  // the finished movie keeps the tracks and their mix (KeptTracks::all)
    alone,      // the finished movie keeps the picture and the mix, the tracks left out (KeptTracks::mixed)
};

// Which tracks a stream copy keeps of a movie (every picture and sound track otherwise).
enum class KeptTracks {
    all,       // every picture and sound track
    separate,  // all but a live mix: the movie as it was before its tracks were mixed
    mixed,     // the first picture track and the live mix alone, when there is one (else as `all`)
};

// H.264 profiles the writer can be asked for.
enum class VideoProfile { baseline, main, high };

// What an encoded audio track is: AAC at this rate, channel count (1 to 8, in FFmpeg's
// default order for that count: 5.1 is FL FR FC LFE BL BR) and bit rate. Its input buffers
// must be at `sampleRate` (any channel count: mono feeds both sides of stereo, channels
// past the track's are left out, channels a buffer lacks are silent).
struct AudioTrackFormat {
    int sampleRate = 48000;
    int channels = 2;
    std::int64_t bitRate = 192000;
    bool operator==(const AudioTrackFormat&) const = default;
};

// A track's coded form as a movie reader found it, for writing its packets unchanged
// (stream copy). Made by the engine only (MovieReader::trackFormat); opaque outside it.
struct CodedTrackFormat;

// One compressed packet of a track, as read, for stream copy. Its time stamps are
// in the track's own time base; the engine reads them, nobody else needs to.
struct CodedPacket {
    std::shared_ptr<const CodedTrackFormat> format;
    std::shared_ptr<AVPacket> packet;
    std::int64_t ptsNanoseconds = 0;  // presentation time in the movie it came from
    bool keyFrame = false;
};

struct MovieWriterSettings {
    std::string path;                // a plain file path
    int width = 0;                   // output pixels, even
    int height = 0;
    int frameRate = 30;              // the grid's rate; with own stamps the declared (nominal) rate
    std::int64_t videoBitRate = 0;   // bit/s, average; used when `constantQuality` is not set
    // x264's constant rate factor (0…51, lower is better); replaces the bit rate.
    std::optional<int> constantQuality;
    VideoProfile profile = VideoProfile::high;
    int keyFrameInterval = 0;        // frames between key frames; 0: two seconds of frames
    int maxBFrames = 0;              // 0: no frame reordering
    MovieContainer container = MovieContainer::mp4;
    VideoTiming timing = VideoTiming::frameGrid;
    int timeBaseDenominator = 90000; // with own stamps: the video track's clock (1/90000 s)
    // With own stamps: where the last picture stops showing, after the session start (and so where
    // the sound is padded to); none: one frame of the nominal rate after it begins. A movie of ranges
    // ends where its last range does, its last picture cut short there.
    std::optional<std::int64_t> videoEndNanoseconds;
    // Clockwise rotation (0, 90, 180, 270) a player applies to show the pictures
    // upright; written as the track's display matrix, the pictures stay as given.
    int rotationDegrees = 0;
    // The colours the video track declares; pictures given as RGB are converted with its matrix.
    VideoColorTags color = VideoColorTags::bt709();

    int audioTrackCount = 0;         // encoded tracks, 0…2
    AudioTrackFormat audioFormat;    // of each encoded track
    // Live, with two encoded tracks: their sum is encoded as one more track while they are (the
    // live mix, marked as such), so the finished recording's sound needs no mixing afterwards.
    // While recording the file holds the tracks and their mix (a killed recorder leaves all three);
    // what the finished movie keeps is LiveAudioMix's choice.
    LiveAudioMix liveMix = LiveAudioMix::none;
    // A track copied packet for packet (appendAudioPacket) after the encoded ones; none by default.
    std::shared_ptr<const CodedTrackFormat> copiedAudioTrack;
    // Where the copied track's source begins on its own stamps (a movie whose clock reads 2 s at its
    // first instant): its packets are placed that much earlier, with the pictures taken from there.
    std::int64_t copiedAudioStartNanoseconds = 0;

    int videoQueueDepth = 6;         // frames waiting for the encoder
    QueueFullPolicy whenFull = QueueFullPolicy::drop;  // drop: live capture; wait: export
    // An export's encoded sound is whole from its first sample: the sound stamped just before 0 (a
    // packet's worth is kept; the caller hands a little more) is encoded ahead of the track and left
    // out of what it shows by its edit list, so the first packet shown is coded like any other
    // rather than after silence. Without it, and for a live recording (whose fragments have no edit
    // list), the track starts with the encoder's priming and sound before 0 is dropped: about 21 ms
    // at the track's start fade in.
    bool audioLeadIn = false;
    // Added to every audio stamp. Live screen capture sets half a frame: a picture
    // taken at a tick shows what changed during the frame before it, so sound
    // stamped when it happened would come, on average, half a frame early.
    std::int64_t audioDelayNanoseconds = 0;
    // Live: where a movie that lost its name (its folder deleted while it was written) is
    // copied when its own folder, made again, has no room for it; tried in order. A folder
    // whose name ends in "XXXXXX" is a template for a new private folder (mkdtemp).
    std::vector<std::filesystem::path> spareFolders;
    // Live: called on a writer's thread once the movie has its name, with where it is then:
    // elsewhere than `path` when its folder was renamed or moved meanwhile, or its name taken.
    std::function<void(const std::string& path)> movieNamed;
    // false: the live recording's fragmented file at `path` (named only once it plays, see
    // MovieMuxer::start), made fast-start at the end.
    // true: written beside `path` and renamed over it only once complete.
    bool commitOnSuccess = false;
    // The files the caller reads to make this movie: the sweep of the folder for leftovers of
    // killed exports never takes them, whatever they are named.
    std::vector<std::filesystem::path> readsFrom;
};

enum class MovieWriterStatus { unknown, writing, completed, failed, cancelled };

// Where a live recording's movie is (MovieMuxer::followFile).
struct MovieLocation {
    std::string path;
    bool restored = false;  // it had lost its name (deleted) and was copied back into its folder, or a spare one
    // Restored into a spare folder: why not into its own, one sentence a folder passed
    // over ("There was not enough room in /home/u/Videos."). Empty otherwise.
    std::string whyElsewhere;
    // A write failed for want of room on its disk: the movie ends with its last whole fragment,
    // this many seconds of picture in.
    std::optional<double> stoppedForRoomAtSeconds;
    // Given the first free name beside its path ("<stem>-2.mp4") because another file had that
    // path when the movie was first named, and still there: nothing was moved or deleted.
    bool nameTaken = false;
    bool operator==(const MovieLocation&) const = default;
};

enum class AppendResult {
    appended,
    dropped,  // the input's queue was full (drop policy); counted in the statistics
    refused,  // not writing (not started, failed, finishing, cancelled) or an unusable sample
};

class MovieWriter {
public:
    // The encoded audio tracks' default format (AudioTrackFormat{}).
    static constexpr int kAudioSampleRate = 48000;
    static constexpr int kAudioChannels = 2;
    static constexpr std::int64_t kAudioBitRate = 192000;

    // Checks the settings and the path (plain file in an existing, writable
    // folder). Throws brimlark::Error (kMediaErrorDomain) when they cannot work.
    explicit MovieWriter(MovieWriterSettings settings);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Opens the file and starts the threads. False (status failed, `error()`
    // set) when that fails.
    bool startWriting();
    // Time zero of the movie on the capture clock. Call once, after startWriting.
    void startSession(std::int64_t ptsNanoseconds);
    // Where the movie ends on the capture clock, for a recording stopped at that instant:
    // on the frame grid the last picture is held to it (to the first grid point at or
    // after it), pictures taken later are left out, and every audio track ends with the
    // picture, sound laid out past it left out. Say it as soon as it is known: sound
    // encoded before that stays. Without it the picture ends one frame after its last
    // and the sound where it ends, at least as long as the picture. Any thread.
    void endSession(std::int64_t ptsNanoseconds);

    // Queue one sample. Under the wait policy these block while the input's
    // queue is full. Samples are taken in order; a video frame earlier than the
    // last is moved just after it, audio is laid out by its time stamps (gaps
    // filled with silence, overlaps trimmed).
    // Pictures in any PixelFormat; one of another size than the movie's is scaled
    // to fit, its shape kept, centred on black.
    AppendResult appendVideo(VideoFrame frame);
    AppendResult appendAudio(int track, const AudioBuffer& buffer);
    // A packet of the copied audio track (settings.copiedAudioTrack), placed by its
    // time stamp less the session start; refused when there is no such track or it
    // comes from another track.
    AppendResult appendAudioPacket(CodedPacket packet);

    // Drains the encoders, closes the file and makes it a fast-start movie at
    // `path` (live: replacing the fragmented file, wherever it is by then, see
    // path(); export: renaming the complete temporary over the target); then calls
    // `completion` on the writer's own thread. Only valid while writing.
    void finishWriting(std::function<void()> completion);
    // Stops at once. Live: leaves whatever was written (nothing when writing never
    // started). Export: the temporary file goes, the target stays as it was.
    // A producer waiting for room returns `refused`.
    void cancelWriting();

    MovieWriterStatus status() const;
    std::optional<Error> error() const;
    // Where the movie is: the settings' path, or, for a live recording whose folder
    // was renamed or deleted while it was written, where the finish found or put it
    // (MovieMuxer::followFile). Any thread.
    MovieLocation location() const;

    // Counters for reports and tests.
    struct Statistics {
        std::int64_t videoFramesEncoded = 0;       // pictures in the movie, repeats included
        std::int64_t videoFramesDropped = 0;       // the video queue was full, or (live) a picture came too late
        std::int64_t audioBuffersDropped[2] = {0, 0};
        std::int64_t audioSamplesWritten[2] = {0, 0};
    };
    Statistics statistics() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Rewrites `path` as a fast-start movie (index at the front) by stream copy into a
// file beside it that replaces it, keeping the tracks `kept` says. Throws brimlark::Error.
void remuxToFastStart(const std::string& path, MovieContainer container = MovieContainer::mp4,
                      KeptTracks kept = KeptTracks::all);
// Writes the tracks `kept` says of `source` into `target` (created or truncated) as a fast-start
// movie, by stream copy. `progress` gets the share done (0 to 1) now and then, on the calling
// thread. Throws brimlark::Error.
void copyTracksToFastStart(const std::string& source, const std::string& target, MovieContainer container,
                           KeptTracks kept, const std::function<void(double)>& progress = {});
// Whether `movie` holds a live mix of its sound tracks (LiveAudioMix). False for a file that is
// no movie. Throws nothing.
bool holdsLiveMix(const std::string& movie) noexcept;

} // namespace brimlark::platform
