/*
 * Runs one speech recognition of a media file to its end and shapes the result as a transcript
 * with times in whole milliseconds. The engine reports through a callback on its own thread, while
 * `transcribe` blocks until that callback has stored either an error or a final result. The final
 * result is converted inside the callback, and the JSON functions give the transcript its output
 * form.
 */
#include "SpeechTranscription.h"

#include "RecordingCore/RecorderError.h"

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>

namespace brimlark::recorder {

void to_json(json::Json& j, const TranscriptionSegment& v) {
    json::put(j, "startMs", v.startMs);
    json::put(j, "endMs", v.endMs);
    json::put(j, "text", v.text);
    json::put(j, "confidence", v.confidence);
}

void to_json(json::Json& j, const TranscriptionResult& v) {
    json::put(j, "engine", v.engine);
    json::put(j, "locale", v.locale);
    json::put(j, "text", v.text);
    json::put(j, "segments", v.segments);
}

TranscriptionRequest parseTranscriptionRequest(const Arguments& args) {
    const auto input = argumentValue("--input", args);
    if (!input || input->empty()) throw RecorderError::missingArgument("--input");
    // Only an absent option falls back to the process's locale; an empty value is passed on as
    // given.
    const auto locale = argumentValue("--locale", args);
    return {*input, locale ? *locale : platform::processLocaleIdentifier()};
}

std::int64_t millisecondsFromSeconds(double seconds) {
    const double ms = std::round(seconds * 1000.0);  // std::round takes halves away from zero
    if (std::isnan(ms)) return 0;
    // The range is checked before the cast, which is undefined for a value that does not fit. 2^63
    // is exact as a double while the largest int64 is not, hence >= here; -2^63 itself fits and
    // goes through the cast.
    if (ms >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    if (ms < -0x1p63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

TranscriptionResult transcriptionResult(const platform::SpeechRecognitionResult& result,
                                        const std::string& localeIdentifier) {
    TranscriptionResult out;
    out.locale = localeIdentifier;
    out.text = result.formattedText;
    for (const auto& word : result.words) {
        // A word at -0.2 s lasting 0.1 s gets start 0 and end -100, which is raised to 0, so no
        // segment ends before it starts.
        const std::int64_t start = std::max<std::int64_t>(millisecondsFromSeconds(word.startSeconds), 0);
        const std::int64_t end = millisecondsFromSeconds(word.startSeconds + word.durationSeconds);
        out.segments.push_back({start, std::max(end, start), word.text, word.confidence});
    }
    return out;
}

TranscriptionResult transcribe(const TranscriptionRequest& request) {
    const auto notAvailable =
        RecorderError::unavailable("On-device transcription is not available for " + request.localeIdentifier + ".");
    const auto model = platform::speechModelForLocale(request.localeIdentifier);
    if (!model) throw notAvailable;
    if (!platform::speechRecognitionAuthorized())
        throw RecorderError::unavailable("Speech recognition permission is required for local transcription.");

    // The task's handler settles the call once: the first error or final result wins.
    std::mutex mutex;
    std::condition_variable settled;
    std::optional<TranscriptionResult> outcome;
    std::optional<Error> failure;
    auto task = platform::SpeechRecognitionTask::start(
        *model, request.inputPath, /*reportPartialResults=*/false,
        [&](const platform::SpeechRecognitionResult* result, const Error* error) {
            std::lock_guard lock(mutex);
            if (outcome || failure) return;
            if (error)
                failure = *error;
            else if (result && result->isFinal)
                outcome = transcriptionResult(*result, request.localeIdentifier);
            else
                return;
            settled.notify_all();
        });
    {
        // The predicate covers a callback that came before this wait. The inner scope gives the
        // mutex back before the join below; a late callback waiting for it would otherwise keep
        // the engine's thread from ending.
        std::unique_lock lock(mutex);
        settled.wait(lock, [&] { return outcome || failure; });
    }
    task.reset();  // joins the engine's thread before the locals it uses go
    if (failure) throw *failure;
    return *outcome;
}

} // namespace brimlark::recorder
