#pragma once
// The movie writer: H.264 video and AAC audio tracks into an MP4 file.
//
// A pipeline of stages on threads of their own: the video encoder, one encoder
// per audio track, and the muxer, with bounded queues between them. `append…`
// only queues. What happens when an input queue is full is the caller's
// choice: live recording drops the sample (counted, so capture never waits),
// an export waits for room (nothing is lost, nobody polls).
//
// The picture has a constant frame rate: each frame sits on the grid of the
// settings' rate counted from the session start, a missed tick repeats the
// previous picture.
//
// While it writes, the file is a fragmented MP4 (a fragment every half second of
// picture, whatever the audio does), so a process killed mid-recording leaves a
// file that plays up to its last complete fragment. `finishWriting` turns it into an ordinary fast-start MP4
// (index first) by a stream copy into a file beside it that then replaces it.

#include "BoundedQueue.h"
#include "MediaTypes.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brimlark::platform {

struct MovieWriterSettings {
    std::string path;                // a plain file path
    int width = 0;                   // output pixels, even
    int height = 0;
    int frameRate = 30;
    std::int64_t videoBitRate = 0;   // bit/s, average
    int audioTrackCount = 0;         // 0…2; each 48 kHz stereo AAC at 192 kbit/s
    int videoQueueDepth = 6;         // frames waiting for the encoder
    QueueFullPolicy whenFull = QueueFullPolicy::drop;  // drop: live capture; wait: export
    // Added to every audio stamp. Live screen capture sets half a frame: a picture
    // taken at a tick shows what changed during the frame before it, so sound
    // stamped when it happened would come, on average, half a frame early.
    std::int64_t audioDelayNanoseconds = 0;
};

enum class MovieWriterStatus { unknown, writing, completed, failed, cancelled };

enum class AppendResult {
    appended,
    dropped,  // the input's queue was full (drop policy); counted in the statistics
    refused,  // not writing (not started, failed, finishing, cancelled) or an unusable sample
};

class MovieWriter {
public:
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

    // Queue one sample. Under the wait policy these block while the input's
    // queue is full. Samples are taken in order; a video frame earlier than the
    // last is moved just after it, audio is laid out by its time stamps (gaps
    // filled with silence, overlaps trimmed).
    AppendResult appendVideo(VideoFrame frame);
    AppendResult appendAudio(int track, const AudioBuffer& buffer);

    // Drains the encoders, closes the fragmented file and replaces it with a
    // fast-start MP4; then calls `completion` on the writer's own thread.
    // Only valid while writing.
    void finishWriting(std::function<void()> completion);
    // Stops at once, leaving whatever was written (nothing when writing never
    // started). A producer waiting for room returns `refused`.
    void cancelWriting();

    MovieWriterStatus status() const;
    std::optional<Error> error() const;

    // Counters for reports and tests.
    struct Statistics {
        std::int64_t videoFramesEncoded = 0;       // pictures in the movie, repeats included
        std::int64_t videoFramesDropped = 0;       // the video queue was full
        std::int64_t audioBuffersDropped[2] = {0, 0};
        std::int64_t audioSamplesWritten[2] = {0, 0};
    };
    Statistics statistics() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Rewrites `path` as a fast-start MP4 (index at the front) by stream copy into a
// file beside it that replaces it. Throws brimlark::Error.
void remuxToFastStart(const std::string& path);

} // namespace brimlark::platform
