#pragma once
// Capture from one PulseAudio source: the monitor of the default sink (what the
// machine plays, "system audio") or a microphone. Buffers come as 48 kHz
// interleaved float, stamped on CLOCK_MONOTONIC with the capture time of their
// first sample (the stream's latency taken off), on PulseAudio's own thread.

#include "platform/media/MediaTypes.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <string>

namespace brimlark::platform {

struct AudioCaptureOptions {
    // A source name, "@DEFAULT_SOURCE@" (the default microphone) or
    // "@DEFAULT_MONITOR@" (the monitor of the default sink).
    std::string source = "@DEFAULT_SOURCE@";
    int sampleRate = 48000;
    int channels = 2;
    std::string streamName = "Brimlark recording";
};

inline constexpr const char* kSystemAudioSource = "@DEFAULT_MONITOR@";
inline constexpr const char* kDefaultMicrophoneSource = "@DEFAULT_SOURCE@";

class AudioCapture {
public:
    using BufferHandler = std::function<void(const AudioBuffer&)>;
    // Called once, on PulseAudio's thread, when the source or the server goes
    // away after the capture started. No buffers follow.
    using StopHandler = std::function<void(const Error&)>;

    AudioCapture(AudioCaptureOptions options, BufferHandler onBuffer, StopHandler onStop);
    ~AudioCapture();  // stops
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Connects and starts recording; returns once the stream runs. Throws
    // brimlark::Error (domain "Brimlark.Audio") when PulseAudio cannot be reached or
    // the source does not exist, within a few seconds, never hanging.
    void start();
    // Ends the stream; no handler runs after it returns. Idempotent.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brimlark::platform
