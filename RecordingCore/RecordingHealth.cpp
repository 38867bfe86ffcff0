/*
 * Converts one health snapshot of a recording to a JSON object and back, and prints it as compact
 * text. healthLine reaches to_json through the encoder, while from_json is the way back for a
 * reader of that text. The key names must match in both functions.
 */
#include "RecordingHealth.h"

namespace brimlark {

void to_json(json::Json& j, const RecordingHealthSnapshot& s) {
    json::put(j, "type", s.type);
    json::put(j, "timestamp", s.timestamp);
    json::put(j, "elapsedMs", s.elapsedMs);
    json::put(j, "event", s.event);
    json::put(j, "source", s.source);
    json::put(j, "samplePtsMs", s.samplePtsMs);
    json::put(j, "systemAudioEnabled", s.systemAudioEnabled);
    json::put(j, "microphoneEnabled", s.microphoneEnabled);
    json::put(j, "hasSystemAudioSamples", s.hasSystemAudioSamples);
    json::put(j, "hasMicrophoneSamples", s.hasMicrophoneSamples);
    json::put(j, "systemAudioSampleCount", s.systemAudioSampleCount);
    json::put(j, "microphoneSampleCount", s.microphoneSampleCount);
    json::put(j, "lastSystemAudioSampleElapsedMs", s.lastSystemAudioSampleElapsedMs);
    json::put(j, "lastMicrophoneSampleElapsedMs", s.lastMicrophoneSampleElapsedMs);
}

// Four fields may be absent: the source, the sample time and the two last-sample times. An
// optional keeps "no value" apart from a real 0 ms. The sample flags and counts are read
// independently, with no check that they agree.
void from_json(const json::Json& j, RecordingHealthSnapshot& s) {
    s.type = json::required<std::string>(j, "type");
    s.timestamp = json::required<std::string>(j, "timestamp");
    s.elapsedMs = json::required<std::int64_t>(j, "elapsedMs");
    s.event = json::required<std::string>(j, "event");
    s.source = json::optional<std::string>(j, "source");
    s.samplePtsMs = json::optional<std::int64_t>(j, "samplePtsMs");
    s.systemAudioEnabled = json::required<bool>(j, "systemAudioEnabled");
    s.microphoneEnabled = json::required<bool>(j, "microphoneEnabled");
    s.hasSystemAudioSamples = json::required<bool>(j, "hasSystemAudioSamples");
    s.hasMicrophoneSamples = json::required<bool>(j, "hasMicrophoneSamples");
    s.systemAudioSampleCount = json::required<std::int64_t>(j, "systemAudioSampleCount");
    s.microphoneSampleCount = json::required<std::int64_t>(j, "microphoneSampleCount");
    s.lastSystemAudioSampleElapsedMs = json::optional<std::int64_t>(j, "lastSystemAudioSampleElapsedMs");
    s.lastMicrophoneSampleElapsedMs = json::optional<std::int64_t>(j, "lastMicrophoneSampleElapsedMs");
}

// No line feed is added, unlike encodeLine, so the caller has to separate the records. An
// EncodeError is not caught here either and reaches the caller.
std::string healthLine(const RecordingHealthSnapshot& snapshot) {
    return json::dumpCompact(json::encodeValue(snapshot));  // nlohmann's objects keep keys sorted
}

} // namespace brimlark
