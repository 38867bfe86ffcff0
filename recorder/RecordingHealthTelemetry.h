#pragma once
// A journal of the audio a recording actually receives, one compact JSON line
// per event, so the application can warn when a source delivered nothing.
// Lines: "started"; per source "first-audio-sample", then "audio-sample" at
// most every 2 s; "finished" once.

#include "RecordingCore/AudioBuffer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brimlark::recorder {

inline constexpr std::int64_t recordingHealthSampleIntervalMs = 2000;

// The two clocks a health line reads; tests replace them.
struct HealthClock {
    std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
    std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
};

class RecordingHealthTelemetry {
public:
    using Clock = HealthClock;

    // Nothing without a path; nothing (after a "Warning: " line on standard
    // error) when the file cannot be created. Otherwise the "started" line is written.
    // Throws brimlark::Error when something other than a file or a link is at the path.
    static std::unique_ptr<RecordingHealthTelemetry> create(const std::optional<std::string>& path,
                                                            bool systemAudioEnabled, bool microphoneEnabled,
                                                            Clock clock = {});
    ~RecordingHealthTelemetry();

    // `source` is "system" or "microphone"; any other name is ignored.
    void recordAudioSample(std::string_view source, const AudioBuffer& buffer);

    // Writes "finished" once and closes the file; later calls do nothing.
    void finish();

private:
    RecordingHealthTelemetry(int fd, bool systemAudioEnabled, bool microphoneEnabled, Clock clock);
    std::int64_t currentElapsedMs() const;
    void writeLocked(std::string_view event, std::optional<std::string_view> source,
                     std::optional<std::int64_t> samplePtsMs, std::int64_t elapsedMs);

    struct SourceState {
        bool hasSamples = false;
        std::int64_t sampleCount = 0;
        std::optional<std::int64_t> lastSampleElapsedMs;
        std::optional<std::int64_t> lastEventElapsedMs;
    };

    std::mutex lock_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    bool systemAudioEnabled_;
    bool microphoneEnabled_;
    int fd_;
    SourceState system_;
    SourceState microphone_;
    bool closed_ = false;
    bool reportedWriteFailure_ = false;
};

} // namespace brimlark::recorder
