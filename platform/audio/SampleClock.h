#pragma once
// When each sample of one audio stream was captured, on CLOCK_MONOTONIC.
//
// A stream's time comes from the number of its samples: anchored once, on the earliest
// of its first second of deliveries (a delivery's newest sample was taken as it arrived,
// or before when it came late), and from then on sample n lies n / rate after that. The
// sound server's latency figures are not followed from buffer to buffer: after a
// stall, for a source fed in bursts and while a virtual source starts they run off
// by up to seconds, and stamps taken from them stretched and chopped the sound.
// What counting cannot know is read from when the data arrives: the lateness of
// each delivery's newest sample against its counted time, which is about zero for
// a stream in step (the newest sample of what can be read is the freshest there is).
// - A pause in arrivals may hide sound the server dropped (it keeps a stopped
//   reader's oldest seconds and drops the rest). The deliveries after it are held
//   back until they come in real time again; if they then stay late by D, D seconds
//   were lost where the held sound ended (the live sound begins where the reader
//   went on), so the stamps jump by D there and the writer fills the jump with
//   silence. Sound that was only late keeps its place.
// - Real drift (a source clock slower or faster than the monotonic one) moves the
//   least lateness of the last few seconds, which bursts do not move, away from zero.
//   It is corrected in small steps, which the writer hides in quiet passages.
// Not for concurrent use: one stream's deliveries, in order.

#include "platform/media/MediaTypes.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace brimlark::platform {

class SampleClock {
public:
    using Output = std::function<void(AudioBuffer)>;

    explicit SampleClock(int sampleRate);

    // One delivery: the buffers readable at once, read at `arrivalNanoseconds`.
    // Stamped buffers go to `out`, at once or, for the first second and after a pause,
    // once it is clear where they belong. The server's latency figures are not taken:
    // a sink's monitor said its sound was half a second in the future while the sink
    // stood idle, and a pipe source half a second in the past, both while it came in
    // time. `continuedNanoseconds`: when the process was last continued after a stop
    // (lastContinuedNanoseconds), 0 if never; a stop that ended then, ended the pause then.
    void deliver(std::vector<AudioBuffer> buffers, std::int64_t arrivalNanoseconds, const Output& out,
                 std::int64_t continuedNanoseconds = 0);
    // The first second is held until a delivery comes a second (kAnchorSpan) after the
    // first, or `idle` is called then with nothing new (a source that sends seconds at once);
    // a source that delivers steadily is anchored after a fifth of a second.
    bool awaitsAnchor() const { return !anchored_ && !held_.empty(); }
    void idle(std::int64_t nowNanoseconds, const Output& out);
    // Hands on whatever is held back, as it stands (the stream ends).
    void flush(const Output& out);
    // Flushes, and the next delivery anchors a new stream.
    void restart(const Output& out);

private:
    struct Held {
        AudioBuffer buffer;
        std::int64_t firstFrame;
    };

    std::int64_t nanoseconds(std::int64_t frames) const;
    std::int64_t frames(std::int64_t nanoseconds) const;
    // Where frame `frame` lies on the clock, as the stamps stand.
    std::int64_t positionOf(std::int64_t frame) const { return origin_ + nanoseconds(frame) + offset_; }
    void anchor(const Output& out);
    void hold(AudioBuffer buffer);
    void release(std::int64_t lost, const Output& out);
    void emit(AudioBuffer buffer, std::int64_t firstFrame, std::int64_t offset, const Output& out) const;
    void correctDrift(std::int64_t arrival, std::int64_t lateness);

    int sampleRate_;
    bool anchored_ = false;
    std::int64_t origin_ = 0;      // where frame 0 lies, before corrections
    std::int64_t offset_ = 0;      // corrections so far (lost sound, drift)
    std::int64_t frames_ = 0;      // counted so far, held ones included
    std::int64_t lastArrival_ = 0;
    std::int64_t firstArrival_ = 0;  // the first arrival
    std::int64_t largestGap_ = 0;    // between two arrivals before the anchor
    std::int64_t earliestStart_ = 0;  // the earliest place for frame 0 the held deliveries gave
    // The lateness of the deliveries of the last few seconds without the corrections
    // (arrival, lateness), least last: the window's least at its front.
    std::deque<std::pair<std::int64_t, std::int64_t>> window_;
    std::int64_t windowBegan_ = 0;
    // What is held back (the first burst, or what came after a pause), when the pause
    // ended (the stream went on), and the least lateness since (and when it last fell).
    std::vector<Held> held_;
    std::int64_t heldFrames_ = 0;
    bool holding_ = false;
    std::int64_t pauseEnded_ = 0;
    std::int64_t leastSincePause_ = 0;
    std::int64_t leastFellAt_ = 0;
};

} // namespace brimlark::platform
