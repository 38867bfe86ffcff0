/*
 * Recognises the text in an image and returns its lines both as positioned observations and as one
 * joined text. The request's locale becomes a list of languages for the platform's recogniser,
 * whose lines are copied into observations, sorted by position and then joined. Options are parsed
 * by the transcription command's parser, so both commands accept the same ones and fail alike.
 */
#include "TextRecognition.h"

#include "RecordingCore/RecorderError.h"
#include "SpeechTranscription.h"

#include "platform/ocr/TextRecognition.h"

#include <algorithm>
#include <cmath>

namespace brimlark::recorder {

void to_json(json::Json& j, const NormalizedRect& v) {
    json::put(j, "x", v.x);
    json::put(j, "y", v.y);
    json::put(j, "width", v.width);
    json::put(j, "height", v.height);
}

void to_json(json::Json& j, const TextRecognitionObservation& v) {
    json::put(j, "text", v.text);
    json::put(j, "confidence", v.confidence);
    json::put(j, "boundingBox", v.boundingBox);
}

void to_json(json::Json& j, const TextRecognitionResult& v) {
    json::put(j, "engine", v.engine);
    json::put(j, "locale", v.locale);
    json::put(j, "text", v.text);
    json::put(j, "observations", v.observations);
}

TextRecognitionRequest parseTextRecognitionRequest(const Arguments& args) {
    const auto request = parseTranscriptionRequest(args);
    return {request.inputPath, request.localeIdentifier};
}

std::vector<std::string> recognitionLanguages(const std::string& localeIdentifier) {
    std::vector<std::string> languages;
    // "de-DE" gives {"de-DE", "en-US"}, while "en-US" or an empty locale gives {"en-US"}; the list
    // is never empty.
    for (const std::string& language : {localeIdentifier, std::string("en-US")})
        if (!language.empty() && std::find(languages.begin(), languages.end(), language) == languages.end())
            languages.push_back(language);
    return languages;
}

std::vector<TextRecognitionObservation> sortTextRecognitionObservations(
    std::vector<TextRecognitionObservation> observations) {
    // The box's y is its lower edge and y grows upwards, so a larger centre is higher on the page.
    auto centre = [](const TextRecognitionObservation& o) { return o.boundingBox.y + o.boundingBox.height / 2; };
    std::stable_sort(observations.begin(), observations.end(), [&](const auto& a, const auto& b) {
        if (std::fabs(centre(a) - centre(b)) > 0.025) return centre(a) > centre(b);
        return a.boundingBox.x < b.boundingBox.x;
    });
    return observations;
}

TextRecognitionResult recognizeText(const TextRecognitionRequest& request) {
    std::vector<platform::RecognizedTextLine> lines;
    try {
        lines = platform::recognizeTextLines(request.inputPath, recognitionLanguages(request.localeIdentifier));
    } catch (const Error& error) {
        // Domain and code are compared together, since a code has meaning only within its domain.
        // Any other error leaves through the bare throw below, which keeps the original exception
        // object.
        if (error.domain() == platform::kTextRecognitionErrorDomain && error.code() == platform::textImageUnreadable)
            throw RecorderError::unavailable("Could not load the image for text recognition.");
        throw;
    }
    std::vector<TextRecognitionObservation> observations;
    for (auto& line : lines)
        observations.push_back({std::move(line.text), line.confidence, {line.x, line.y, line.width, line.height}});

    TextRecognitionResult result;
    result.locale = request.localeIdentifier;
    result.observations = sortTextRecognitionObservations(std::move(observations));
    // Joined after the sort, so the text follows the order of the observations. The newline goes
    // before every line but the first: two lines give "a\nb", none gives an empty text.
    for (std::size_t i = 0; i < result.observations.size(); ++i)
        result.text += (i ? "\n" : "") + result.observations[i].text;
    return result;
}

} // namespace brimlark::recorder
