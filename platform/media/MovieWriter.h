#pragma once
// The movie writer: H.264 video and AAC audio tracks into an MP4 file.
//
// While it writes, the file is a fragmented MP4 (a fragment per key frame, a key
// frame every two seconds), so a process killed mid-recording leaves a file that
// plays up to its last complete fragment. `finishWriting` turns it into an
// ordinary fast-start MP4 (index first) by a stream copy into a temporary file in
// the same folder that then replaces the original atomically.
//
// Encoding and muxing run on threads of their own; `append…` only queues. An
// input whose queue is full is "not ready" and the caller drops the sample.

#include "RecordingCore/AudioBuffer.h"
#include "platform/capture/VideoFrame.h"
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
    int videoQueueDepth = 6;         // frames waiting for the encoder before the input reports "not ready"
};

enum class MovieWriterStatus { unknown, writing, completed, failed, cancelled };

class MovieWriter {
public:
    static constexpr int kAudioSampleRate = 48000;
    static constexpr int kAudioChannels = 2;
    static constexpr std::int64_t kAudioBitRate = 192000;

    // Checks the settings and the path (plain file in an existing, writable
    // folder; no protocol prefix). Throws brimlark::Error when they cannot work.
    explicit MovieWriter(MovieWriterSettings settings);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Opens the encoders and the file and starts the threads. False (status
    // failed, `error()` set) when that fails.
    bool startWriting();
    // Time zero of the movie on the capture clock. Call once, after startWriting.
    void startSession(std::int64_t ptsNanoseconds);

    bool isReadyForVideo() const;
    bool isReadyForAudio(int track) const;

    // Queue one sample; false when the writer is not writing (or has failed).
    // Samples are taken in order; a video frame earlier than the last is moved
    // just after it, audio is laid out by its time stamps (gaps filled with
    // silence, overlaps trimmed).
    bool appendVideo(VideoFrame frame);
    bool appendAudio(int track, const AudioBuffer& buffer);

    // Drains the encoders, closes the fragmented file and replaces it with a
    // fast-start MP4; then calls `completion` on the writer's own thread.
    // Only valid while writing.
    void finishWriting(std::function<void()> completion);
    // Stops at once, leaving whatever was written (nothing when writing never started).
    void cancelWriting();

    MovieWriterStatus status() const;
    std::optional<Error> error() const;

    // Counters for reports and tests.
    struct Statistics {
        std::int64_t videoFramesEncoded = 0;
        std::int64_t videoFramesDropped = 0;  // input not ready
        std::int64_t audioSamplesWritten[2] = {0, 0};
    };
    Statistics statistics() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Rewrites `path` as a fast-start MP4 (index at the front) by stream copy through a
// temporary file in the same folder and an atomic rename. Throws brimlark::Error.
void remuxToFastStart(const std::string& path);

// The URL FFmpeg is given for a plain file path: always through the "file:"
// protocol, so a path that looks like a URL ("http://…", "pipe:1") stays a file name.
std::string plainFileURL(const std::string& path);

} // namespace brimlark::platform
