#include "SampleClock.h"

#include <algorithm>

namespace brimlark::platform {

namespace {

constexpr std::int64_t kMillisecond = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

// The least lateness is taken over this long: longer than the gaps between a bursty
// source's deliveries (the test server's sine source hands out 2 s at once), so each
// window holds a delivery's freshest sample.
constexpr std::int64_t kWindow = 4 * kSecond;
// A stream is anchored on the earliest of its deliveries of this long from the first: a
// steady source's 5–10 ms ones, or two bursts of a source that hands on a second at once.
constexpr std::int64_t kAnchorSpan = 1 * kSecond;
// A source whose deliveries come steadily (none more than kSteadyGap after the one before)
// has shown its earliest by kSteadySpan: it is anchored then, so its sound is not held back
// for a whole second.
constexpr std::int64_t kSteadySpan = 200 * kMillisecond;
constexpr std::int64_t kSteadyGap = 50 * kMillisecond;
// Arrivals that stop this long may have cost sound: shorter stalls fit the server's
// queue (it holds about 11 s of a stereo stream) or a device's buffer.
constexpr std::int64_t kPause = 1 * kSecond;
// Within this of being in step nothing was lost: the pause was only a wait.
constexpr std::int64_t kInStep = 30 * kMillisecond;
// After a pause the least lateness falls while the held-back sound drains; once it has
// not fallen by more than kSettleTolerance for kSettle (longer than a burst), what is
// left of it is sound that never came.
constexpr std::int64_t kSettle = 1 * kSecond;
constexpr std::int64_t kSettleTolerance = 5 * kMillisecond;
// Held back after a pause at most this much sound (more than any server queue), then
// handed on as it is.
constexpr std::int64_t kHoldLimit = 60 * kSecond;
// Held sound goes on in pieces of about this length, so a stall's worth of seconds
// takes few places in the writer's queues.
constexpr std::int64_t kHeldPiece = 100 * kMillisecond;
// Drift is corrected once the least lateness is this far from zero (scheduling and
// bursts move it less), by at most kDriftStep per delivery: below the writer's 20 ms
// gap, so it lays the steps into quiet passages instead of cutting into sound.
constexpr std::int64_t kDriftDeadBand = 30 * kMillisecond;
constexpr std::int64_t kDriftStep = 15 * kMillisecond;

// Bytes per frame of a buffer that can be cut and joined anywhere (interleaved PCM); 0 otherwise.
std::int64_t frameBytes(const AudioBuffer& buffer) {
    if (!buffer.format || !buffer.format->linearPCM || !buffer.format->interleaved) return 0;
    const std::int64_t bytes = std::int64_t{buffer.format->channels} * buffer.format->bytesPerSample;
    return bytes > 0 && static_cast<std::int64_t>(buffer.data.size()) == bytes * buffer.frameCount ? bytes : 0;
}

} // namespace

SampleClock::SampleClock(int sampleRate) : sampleRate_(std::max(1, sampleRate)) {}

std::int64_t SampleClock::nanoseconds(std::int64_t frames) const {
    return frames / sampleRate_ * kSecond + frames % sampleRate_ * kSecond / sampleRate_;
}

std::int64_t SampleClock::frames(std::int64_t nanoseconds) const {
    return nanoseconds / kSecond * sampleRate_ + nanoseconds % kSecond * sampleRate_ / kSecond;
}

void SampleClock::deliver(std::vector<AudioBuffer> buffers, std::int64_t arrival, const Output& out,
                          std::int64_t continuedNanoseconds) {
    std::int64_t count = 0;
    for (const auto& buffer : buffers) count += std::max<std::int64_t>(0, buffer.frameCount);
    if (count == 0) return;
    if (!anchored_) {
        // The first second of deliveries is held: its earliest arrival says where the stream
        // began. A delivery's newest sample was taken as it arrived, or before when the
        // delivery came late (a busy machine, a burst the server handed on late), so each
        // gives a place for sample 0 no earlier than the true one, and the least of them is
        // the anchor: a late first burst cannot push the whole stream later.
        if (held_.empty()) firstArrival_ = earliestStart_ = lastArrival_ = arrival;
        for (auto& buffer : buffers) hold(std::move(buffer));
        earliestStart_ = std::min(earliestStart_, arrival - nanoseconds(frames_));
        largestGap_ = std::max(largestGap_, arrival - lastArrival_);
        lastArrival_ = arrival;
        const std::int64_t span = arrival - firstArrival_;
        if (span >= kAnchorSpan || (span >= kSteadySpan && largestGap_ <= kSteadyGap) ||
            nanoseconds(heldFrames_) >= kHoldLimit)
            anchor(out);
        return;
    }
    const std::int64_t pauseBegan = lastArrival_;
    const bool afterPause = arrival - pauseBegan > kPause;
    lastArrival_ = arrival;
    const std::int64_t lateness = arrival - positionOf(frames_ + count);

    if (!holding_ && afterPause && lateness > kInStep) {
        holding_ = true;
        pauseEnded_ = leastFellAt_ = arrival;
        leastSincePause_ = lateness;
        // The reader went on when its process was continued, if it was stopped: the first
        // delivery may come a good while after that on a busy machine.
        if (continuedNanoseconds > pauseBegan && continuedNanoseconds < arrival) pauseEnded_ = continuedNanoseconds;
    }
    if (holding_) {
        if (lateness < leastSincePause_ - kSettleTolerance) leastFellAt_ = arrival;
        leastSincePause_ = std::min(leastSincePause_, lateness);
        for (auto& buffer : buffers) hold(std::move(buffer));
        if (leastSincePause_ <= kInStep) release(0, out);
        else if (arrival - leastFellAt_ >= kSettle) release(leastSincePause_, out);
        else if (nanoseconds(heldFrames_) > kHoldLimit) release(0, out);
        return;
    }

    correctDrift(arrival, lateness);
    for (auto& buffer : buffers) {
        const std::int64_t first = frames_;
        frames_ += std::max<std::int64_t>(0, buffer.frameCount);
        emit(std::move(buffer), first, offset_, out);
    }
}

void SampleClock::anchor(const Output& out) {
    anchored_ = true;
    origin_ = earliestStart_;
    release(0, out);
}

void SampleClock::idle(std::int64_t now, const Output& out) {
    if (awaitsAnchor() && now - firstArrival_ >= kAnchorSpan) anchor(out);
}

void SampleClock::correctDrift(std::int64_t arrival, std::int64_t lateness) {
    // Kept without the corrections, so a correction moves every value in the window alike.
    const std::int64_t raw = lateness + offset_;
    if (window_.empty()) windowBegan_ = arrival;
    while (!window_.empty() && window_.back().second >= raw) window_.pop_back();
    window_.emplace_back(arrival, raw);
    while (window_.front().first < arrival - kWindow) window_.pop_front();
    if (arrival - windowBegan_ < kWindow) return;
    const std::int64_t least = window_.front().second - offset_;
    if (least > kDriftDeadBand) offset_ += std::min(least, kDriftStep);
    else if (least < -kDriftDeadBand) offset_ += std::max(least, -kDriftStep);
}

void SampleClock::hold(AudioBuffer buffer) {
    const std::int64_t count = std::max<std::int64_t>(0, buffer.frameCount);
    if (!held_.empty()) {
        Held& last = held_.back();
        const std::int64_t bytes = frameBytes(last.buffer);
        if (bytes > 0 && bytes == frameBytes(buffer) && last.buffer.format == buffer.format &&
            nanoseconds(last.buffer.frameCount + count) <= kHeldPiece) {
            last.buffer.data.insert(last.buffer.data.end(), buffer.data.begin(), buffer.data.end());
            last.buffer.frameCount += count;
            frames_ += count;
            heldFrames_ += count;
            return;
        }
    }
    held_.push_back({std::move(buffer), frames_});
    frames_ += count;
    heldFrames_ += count;
}

void SampleClock::release(std::int64_t lost, const Output& out) {
    // The sound captured before the stream went on (before the pause ended, as fresh
    // sound arrives) was kept by the server; from there on, it comes `lost` later.
    const std::int64_t live = lost == 0 ? 0 : frames(pauseEnded_ - lost - origin_ - offset_);
    for (Held& held : held_) {
        const std::int64_t first = held.firstFrame;
        const std::int64_t end = first + held.buffer.frameCount;
        const std::int64_t bytes = frameBytes(held.buffer);
        if (first < live && live < end && bytes > 0) {
            // Cut where the live sound begins.
            AudioBuffer tail = held.buffer;
            const auto cut = static_cast<std::ptrdiff_t>((live - first) * bytes);
            tail.data.erase(tail.data.begin(), tail.data.begin() + cut);
            tail.frameCount = end - live;
            held.buffer.data.resize(static_cast<size_t>(cut));
            held.buffer.frameCount = live - first;
            emit(std::move(held.buffer), first, offset_, out);
            emit(std::move(tail), live, offset_ + lost, out);
        } else {
            emit(std::move(held.buffer), first, first < live ? offset_ : offset_ + lost, out);
        }
    }
    held_.clear();
    heldFrames_ = 0;
    holding_ = false;
    offset_ += lost;
    // The lateness seen before the pause says nothing about the stream now.
    window_.clear();
}

void SampleClock::emit(AudioBuffer buffer, std::int64_t firstFrame, std::int64_t offset, const Output& out) const {
    buffer.ptsNanoseconds = origin_ + nanoseconds(firstFrame) + offset;
    if (out) out(std::move(buffer));
}

void SampleClock::flush(const Output& out) {
    if (awaitsAnchor()) anchor(out);
    else if (holding_) release(0, out);
}

void SampleClock::restart(const Output& out) {
    flush(out);
    *this = SampleClock(sampleRate_);
}

} // namespace brimlark::platform
