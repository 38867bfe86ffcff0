// Where a stream's samples go in time, from deliveries made up here: a source in
// step, one in bursts, a stall the server's queue held and one it did not, a slow
// source clock, a new stream, and a monitor whose sink plays later.

#include "platform/audio/SampleClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

using brimlark::AudioBuffer;
using brimlark::makeAudioFormat;
using brimlark::SampleFormat;
using brimlark::platform::SampleClock;

namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;
constexpr std::int64_t kStart = 7000 * kSecond;  // any point of the monotonic clock

// Stereo float frames whose first channel counts them: the stamps can be checked against
// the frames that really went out, wherever the clock cut or joined the buffers.
AudioBuffer frames(std::int64_t first, std::int64_t count) {
    AudioBuffer buffer;
    buffer.format = makeAudioFormat(SampleFormat::float32, 2, kRate);
    buffer.frameCount = count;
    std::vector<float> samples(static_cast<size_t>(count) * 2);
    for (std::int64_t i = 0; i < count; ++i) samples[static_cast<size_t>(i) * 2] = static_cast<float>(first + i);
    buffer.data.resize(samples.size() * sizeof(float));
    std::memcpy(buffer.data.data(), samples.data(), buffer.data.size());
    return buffer;
}

std::int64_t firstFrameOf(const AudioBuffer& buffer) {
    float value = 0;
    std::memcpy(&value, buffer.data.data(), sizeof value);
    return static_cast<std::int64_t>(value);
}

std::int64_t duration(std::int64_t count) { return count * kSecond / kRate; }

// A source fed to the clock: frame n of it was captured at `captured(n)` (the truth the
// stamps should find), and is read in deliveries the test describes.
class Source {
public:
    explicit Source(SampleClock& clock) : clock_(clock) {}

    // Frames up to `count` (from where the last delivery ended), read at `arrival`, in
    // buffers of at most `piece` frames.
    void deliver(std::int64_t count, std::int64_t arrival, std::int64_t piece = 480) {
        std::vector<AudioBuffer> buffers;
        for (std::int64_t done = 0; done < count; done += piece)
            buffers.push_back(frames(next_ + done, std::min(piece, count - done)));
        next_ += count;
        clock_.deliver(std::move(buffers), arrival, [this](AudioBuffer b) { out.push_back(std::move(b)); },
                       continued);
    }
    void flush() {
        clock_.flush([this](AudioBuffer b) { out.push_back(std::move(b)); });
    }
    std::int64_t next() const { return next_; }

    // Frames in order, no frame twice or lost, each buffer's stamp as given by `expected`
    // (within `tolerance`; buffers that begin in [unsureFrom, unsureTo) are not judged);
    // the first frame that is not, as text, or "".
    template <class Expected>
    std::string misplaced(Expected expected, std::int64_t tolerance = 1000, std::int64_t unsureFrom = 0,
                          std::int64_t unsureTo = 0) const {
        std::int64_t frame = 0;
        for (const auto& buffer : out) {
            if (firstFrameOf(buffer) != frame)
                return "frame " + std::to_string(frame) + " missing, " + std::to_string(firstFrameOf(buffer)) + " came";
            if (!buffer.ptsNanoseconds) return "no stamp at frame " + std::to_string(frame);
            const std::int64_t off = *buffer.ptsNanoseconds - expected(frame);
            if (std::abs(off) > tolerance && (frame < unsureFrom || frame >= unsureTo))
                return "frame " + std::to_string(frame) + " off by " + std::to_string(off / 1000) + " µs";
            frame += buffer.frameCount;
        }
        return frame == next_ ? "" : "only " + std::to_string(frame) + " of " + std::to_string(next_) + " frames out";
    }

    std::vector<AudioBuffer> out;
    std::int64_t continued = 0;  // when the process was last continued after a stop

private:
    SampleClock& clock_;
    std::int64_t next_ = 0;
};

// A steady source in 10 ms deliveries, each read up to `lateness(i)` after its last sample.
template <class Lateness>
void feedSteadily(Source& source, std::int64_t from, std::int64_t until, Lateness lateness) {
    for (std::int64_t t = from; t < until; t += 10 * kMs) source.deliver(480, kStart + t + 10 * kMs + lateness(t));
}

// Bursty and jittery deliveries never move a sample from its count: the anchor is the
// first delivery's end (it arrived the moment its last sample was taken), frame n lies
// n / rate after frame 0, whatever came late or in a lump.
TEST(SampleClock, SamplesGoWhereTheirCountSaysWhateverTheDelivery) {
    const struct {
        const char* name;
        std::int64_t burst;  // ms of sound per delivery
        std::int64_t late;   // how late every other delivery comes (ms)
    } cases[] = {
        {"steady", 10, 0},
        {"late every other time", 10, 25},
        {"bursts of 0.5 s", 500, 0},
        {"bursts of 0.7 s, late", 700, 40},
        {"blocks of 2 s", 2000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SampleClock clock(kRate);
        Source source(clock);
        const std::int64_t count = c.burst * kRate / 1000;
        int i = 0;
        for (std::int64_t t = 0; t < 30 * kSecond; t += c.burst * kMs, ++i)
            source.deliver(count, kStart + t + c.burst * kMs + (i % 2 && i > 0 ? c.late * kMs : 0), 1024);
        source.flush();
        EXPECT_EQ(source.misplaced([](std::int64_t n) { return kStart + duration(n); }), "");
    }
}

// A source that hands its first burst on in pieces (a pipe read a chunk at a time) is
// placed by where the burst ended, not where its first piece came: the burst's newest
// sample is the one taken as it arrived.
TEST(SampleClock, TheStreamIsAnchoredWhereItsFirstBurstEnds) {
    SampleClock clock(kRate);
    Source source(clock);
    // 0.3 s of sound, captured in the 0.3 s before it, comes in pieces of 1023 frames and
    // of 1 frame 50 µs apart (as a pipe source hands it on).
    const std::int64_t burst = 14400;
    std::int64_t arrival = kStart;
    for (std::int64_t done = 0, piece = 1023; done < burst; done += piece, piece = piece == 1 ? 1023 : 1)
        source.deliver(std::min(piece, burst - done), arrival += 50'000);
    EXPECT_TRUE(source.out.empty()) << "handed on before the burst was over";
    const std::int64_t firstCaptured = arrival - duration(burst);
    for (std::int64_t n = burst; n < 5 * kRate; n += 480) source.deliver(480, firstCaptured + duration(n + 480));
    source.flush();
    EXPECT_EQ(source.misplaced([&](std::int64_t n) { return firstCaptured + duration(n); }, 1'000'000), "");
}

// The helper stopped while the server went on: after the pause the server hands over what
// its queue kept (the oldest of the stop) at once, then the live sound. Kept sound stays
// where it was captured; what the queue could not keep becomes a jump in the stamps of
// its own length, just where the kept sound ends; the live sound is in its place, also
// when the first delivery came a while after the process went on (a busy machine).
TEST(SampleClock, AStallKeepsTheHeldSoundAndLeavesOutOnlyWhatWasLost) {
    const struct {
        const char* name;
        std::int64_t stop;     // s the reader was stopped
        std::int64_t kept;     // s of it the server kept
        std::int64_t readAt;   // ms after it went on that it read again
        bool processStopped;   // its process was stopped and continued (SIGCONT noted)
    } cases[] = {
        {"a stop the queue held", 5, 5, 0, true},
        {"30 s, 11 s kept", 30, 11, 0, true},
        {"120 s, 11 s kept", 120, 11, 0, true},
        {"30 s, 11 s kept, read 0.3 s after going on", 30, 11, 300, true},
        {"a source that stopped sending for 3 s", 3, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SampleClock clock(kRate);
        Source source(clock);
        const std::int64_t stoppedAt = 6 * kSecond, resumedAt = stoppedAt + c.stop * kSecond;
        const std::int64_t readAt = resumedAt + c.readAt * kMs;
        feedSteadily(source, 0, stoppedAt, [](std::int64_t) { return 0; });
        if (c.processStopped) source.continued = kStart + resumedAt;
        // What the queue kept and what was captured since the reader went on, read in one
        // rush (1 µs a delivery); then the live sound as it comes.
        const std::int64_t rushFrames = (c.kept * kSecond + c.readAt * kMs) * kRate / kSecond;
        std::int64_t arrival = kStart + readAt;
        for (std::int64_t done = 0; done < rushFrames; done += 480) source.deliver(480, arrival += 1000);
        feedSteadily(source, readAt, readAt + 5 * kSecond, [](std::int64_t) { return 0; });
        source.flush();
        const std::int64_t lost = (c.stop - c.kept) * kSecond;
        // Where the kept sound ends and the live begins is known to within a delivery (10 ms).
        const std::int64_t boundary = (stoppedAt + c.kept * kSecond) * kRate / kSecond;
        EXPECT_EQ(source.misplaced([&](std::int64_t n) { return kStart + duration(n) + (n >= boundary ? lost : 0); },
                                   1000, boundary - 480, boundary + 480),
                  "");
    }
}

// A source clock slower than the monotonic one (0.5 % fewer samples than time passes):
// the stamps follow it, in steps small enough for the writer to place in quiet passages,
// and the sound never drifts more than the dead band from where it was captured.
TEST(SampleClock, RealDriftIsCorrectedInSmallSteps) {
    for (const double rate : {0.995, 1.005}) {
        SCOPED_TRACE(rate);
        SampleClock clock(kRate);
        Source source(clock);
        // Deliveries of 480 frames that take 480 / (48000 × rate) s of the monotonic clock.
        const auto period = static_cast<std::int64_t>(10 * kMs / rate);
        for (std::int64_t i = 1; i <= 6000; ++i) source.deliver(480, kStart + i * period);
        source.flush();
        std::int64_t frame = 0, previous = 0, previousCount = 0, largestStep = 0;
        for (const auto& buffer : source.out) {
            const std::int64_t captured = kStart + static_cast<std::int64_t>(duration(frame) / rate);
            ASSERT_LT(std::abs(*buffer.ptsNanoseconds - captured), 50 * kMs) << "frame " << frame;
            if (frame > 0)
                largestStep = std::max(largestStep, std::abs(*buffer.ptsNanoseconds - previous - duration(previousCount)));
            previous = *buffer.ptsNanoseconds;
            previousCount = buffer.frameCount;
            frame += buffer.frameCount;
        }
        EXPECT_LE(largestStep, 15 * kMs);
    }
}

// A first delivery that came late (a busy machine, a burst the server handed on late)
// does not place the stream: the earliest of its first second's deliveries does.
TEST(SampleClock, ALateFirstDeliveryDoesNotPushTheStreamLater) {
    for (const std::int64_t burst : {10, 100, 500}) {
        SCOPED_TRACE(burst);
        SampleClock clock(kRate);
        Source source(clock);
        const std::int64_t count = burst * kRate / 1000;
        for (std::int64_t t = 0, i = 0; t < 5 * kSecond; t += burst * kMs, ++i)
            source.deliver(count, kStart + t + burst * kMs + (i == 0 ? 120 * kMs : 0), 1024);
        source.flush();
        EXPECT_EQ(source.misplaced([](std::int64_t n) { return kStart + duration(n); }), "");
    }
}

// A new stream (a device switched) anchors anew where its own deliveries arrive; what the
// old one held back goes out first. A monitor's latency figure moves nothing: an idle sink
// says its sound lies half a second ahead, and once a player joins it comes in time.
TEST(SampleClock, ANewStreamAnchorsAnew) {
    SampleClock clock(kRate);
    Source first(clock);
    feedSteadily(first, 0, 2 * kSecond, [](std::int64_t) { return 0; });
    Source second(clock);
    clock.restart([&](AudioBuffer b) { first.out.push_back(std::move(b)); });
    EXPECT_EQ(first.misplaced([](std::int64_t n) { return kStart + duration(n); }), "");
    feedSteadily(second, 5 * kSecond, 7 * kSecond, [](std::int64_t) { return 0; });
    second.flush();
    EXPECT_EQ(second.misplaced([](std::int64_t n) { return kStart + 5 * kSecond + duration(n); }), "");
}

} // namespace
