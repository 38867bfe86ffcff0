#pragma once
// One line of the recording health file: the helper appends one while it
// records ("started", "first-audio-sample", "audio-sample", "finished"), the
// application reads the file after the helper has exited to tell whether each
// requested audio source delivered sound.

#include "platform/foundation/Json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brimlark {

struct RecordingHealthSnapshot {
    std::string type = "recorder-health";
    std::string timestamp;  // ISO 8601, UTC, whole seconds, "Z"
    std::int64_t elapsedMs = 0;
    std::string event;
    std::optional<std::string> source;  // "system" or "microphone", audio events only
    std::optional<std::int64_t> samplePtsMs;
    bool systemAudioEnabled = false;
    bool microphoneEnabled = false;
    bool hasSystemAudioSamples = false;
    bool hasMicrophoneSamples = false;
    std::int64_t systemAudioSampleCount = 0;
    std::int64_t microphoneSampleCount = 0;
    std::optional<std::int64_t> lastSystemAudioSampleElapsedMs;
    std::optional<std::int64_t> lastMicrophoneSampleElapsedMs;

    bool operator==(const RecordingHealthSnapshot&) const = default;
};

void to_json(json::Json& j, const RecordingHealthSnapshot& snapshot);
void from_json(const json::Json& j, RecordingHealthSnapshot& snapshot);

// Compact JSON with sorted keys and no line feed; throws json::EncodeError.
// A line reads back with json::parse<RecordingHealthSnapshot>.
std::string healthLine(const RecordingHealthSnapshot& snapshot);

} // namespace brimlark
