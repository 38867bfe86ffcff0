#pragma once
// "transcribe": the speech of a media file as one timed transcript, recognised
// on this machine.

#include "RecordingCore/RecorderArguments.h"

#include "platform/foundation/Json.h"
#include "platform/speech/SpeechRecognition.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brimlark::recorder {

// The engine name the transcript readers expect from on-device speech; kept as stored.
inline constexpr const char* kOnDeviceSpeechEngine = "apple-speech-on-device";

struct TranscriptionRequest {
    std::string inputPath;
    std::string localeIdentifier;
};

struct TranscriptionSegment {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;
    float confidence = 0;
};

struct TranscriptionResult {
    std::string engine = kOnDeviceSpeechEngine;
    std::string locale;
    std::string text;
    std::vector<TranscriptionSegment> segments;
};

void to_json(json::Json& j, const TranscriptionSegment& v);
void to_json(json::Json& j, const TranscriptionResult& v);

// "--input" (required, non-empty) and "--locale" (default: the process's locale).
// Throws RecorderError::missingArgument("--input").
TranscriptionRequest parseTranscriptionRequest(const Arguments& args);

// Rounds seconds to whole milliseconds, halves away from zero; a value beyond
// the 64-bit range saturates.
std::int64_t millisecondsFromSeconds(double seconds);

TranscriptionResult transcriptionResult(const platform::SpeechRecognitionResult& result,
                                        const std::string& localeIdentifier);

// Throws RecorderError::unavailable for the checks made before recognising, or
// the engine's error.
TranscriptionResult transcribe(const TranscriptionRequest& request);

} // namespace brimlark::recorder
