#pragma once
// A PulseAudio playback stream that is also the player's master clock. The
// player hands over decoded sound as fast as it gets it (never blocking: the
// sound waits here until the server asks for it); `playedSeconds()` says how
// much of it the listener has heard, from the server's own timing, so pictures
// follow what is heard rather than what was sent.
//
// The stream never stops on an empty buffer: when sound runs out (the track
// ended, decoding fell behind) the server plays silence and the clock runs on
// like a wall clock, so pictures never wait for sound; sound handed over later
// is heard from where the clock stands (what is already past is dropped).
//
// Connecting and starting are bounded by a deadline: a missing or stuck server
// throws, it never hangs. All members are thread-safe.

#include "platform/foundation/Error.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace brimlark::platform {

struct AudioPlaybackOptions {
    int sampleRate = 48000;  // 8000…192000
    int channels = 2;        // 1…8
    std::string streamName = "Brimlark playback";
    std::chrono::milliseconds timeout{3000};
};

class AudioPlayback {
public:
    // Connects to the default sink, paused. Throws brimlark::Error (domain
    // "Brimlark.Audio") when the server cannot be reached or the stream not made in time.
    explicit AudioPlayback(AudioPlaybackOptions options = {});
    ~AudioPlayback();
    AudioPlayback(const AudioPlayback&) = delete;
    AudioPlayback& operator=(const AudioPlayback&) = delete;

    // Queues interleaved float samples (`frames` per channel) after what was queued.
    void write(const float* samples, std::size_t frames);
    // Queues `frames` of silence after what was queued, heard like sound (the clock runs through it);
    // nothing is held in memory for it.
    void writeSilence(std::size_t frames);
    // Sound starts (or goes on) once something is queued or `endOfSound()` was said.
    void play();
    void pause();
    // Nothing more will be queued until the next flush: play on without waiting for it.
    void endOfSound();
    // Forgets everything queued and heard; the clock starts again at 0.
    void flush();
    // Seconds heard since the last flush (0 before anything played), going on by the steady
    // clock while the stream plays with nothing left to hear.
    double playedSeconds() const;
    // Seconds queued and not yet heard.
    double bufferedSeconds() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brimlark::platform
