#pragma once
// Capture from one PulseAudio source: the monitor of the default sink (what the
// machine plays, "system audio") or a microphone. Buffers come as 48 kHz
// interleaved float, stamped on CLOCK_MONOTONIC with the capture time of their
// first sample as their count says (SampleClock), on PulseAudio's own thread.
//
// The capture follows the desktop's devices: system audio moves to the new
// default sink's monitor when the default changes (headphones plugged in), the
// default microphone to the new default source, and a source that goes away is
// picked up again when it (a named source: the same name) or a new default
// comes back. A sound server that goes away (restarted, crashed) is connected
// to again once it answers, and the same source taken there: a named one by
// its name, or the new server's default when it has no such source. Stamps
// stay on the one clock across a switch, so a writer that lays audio out by its
// stamps keeps the timeline; a gap is simply no buffers.

#include "platform/media/MediaTypes.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <optional>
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

// A stretch the capture had nothing to record from: its source (or the sound
// server) went away and nothing could take its place until `resumedAt` (both on
// CLOCK_MONOTONIC); no `resumedAt` while that lasts.
struct AudioCaptureGap {
    std::string source;  // for people: "system audio", "the audio source \"…\""
    std::int64_t stoppedAtNanoseconds = 0;
    std::optional<std::int64_t> resumedAtNanoseconds;
};

class AudioCapture {
public:
    using BufferHandler = std::function<void(const AudioBuffer&)>;
    // Called on PulseAudio's thread when, after the capture started, the source
    // or the server went away and nothing could take its place at once: a gap
    // begins (no `resumedAt`). Called again for a later loss once a source came
    // back. A switch to another device that is there already (the new default)
    // is no loss and not reported.
    using StopHandler = std::function<void(const AudioCaptureGap&)>;
    // Called on PulseAudio's thread when a lost source (or a new default) is
    // recorded again, with the whole gap; buffers follow.
    using ResumeHandler = std::function<void(const AudioCaptureGap&)>;
    // Called on PulseAudio's thread with each buffer as it arrives, unstamped, before
    // `onBuffer` has it: a stream's first buffers wait there until their time is known
    // (up to a second for a source that sends in bursts), and a meter should not.
    using ArrivalHandler = std::function<void(const AudioBuffer&)>;

    AudioCapture(AudioCaptureOptions options, BufferHandler onBuffer, StopHandler onStop,
                 ResumeHandler onResume = nullptr, ArrivalHandler onArrival = nullptr);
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
