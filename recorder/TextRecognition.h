#pragma once
// "recognize-text": the lines of text in an image, in reading order.

#include "RecordingCore/RecorderArguments.h"

#include "platform/foundation/Json.h"

#include <string>
#include <vector>

namespace brimlark::recorder {

// The engine name the readers of this output expect; kept as stored.
inline constexpr const char* kTextRecognitionEngine = "apple-vision";

struct TextRecognitionRequest {
    std::string inputPath;
    std::string localeIdentifier;
};

struct NormalizedRect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct TextRecognitionObservation {
    std::string text;
    float confidence = 0;
    NormalizedRect boundingBox;  // normalised, origin at the lower-left corner, y up
};

struct TextRecognitionResult {
    std::string engine = kTextRecognitionEngine;
    std::string locale;
    std::string text;
    std::vector<TextRecognitionObservation> observations;
};

void to_json(json::Json& j, const NormalizedRect& v);
void to_json(json::Json& j, const TextRecognitionObservation& v);
void to_json(json::Json& j, const TextRecognitionResult& v);

// The same options and rules as "transcribe".
TextRecognitionRequest parseTextRecognitionRequest(const Arguments& args);

// The locale, then "en-US"; empty entries and later repeats left out.
std::vector<std::string> recognitionLanguages(const std::string& localeIdentifier);

// Reading order: a line higher on the page first (centres more than 0.025 of the
// image height apart), else left to right; a stable sort.
std::vector<TextRecognitionObservation> sortTextRecognitionObservations(
    std::vector<TextRecognitionObservation> observations);

// Throws RecorderError::unavailable("Could not load the image for text recognition.")
// for a file that is no readable image, or the engine's error.
TextRecognitionResult recognizeText(const TextRecognitionRequest& request);

} // namespace brimlark::recorder
