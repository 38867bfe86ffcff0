#pragma once
// A recording's transcript: where it came from, the full text and the timed
// segments (each with optional timed words). Times are whole milliseconds from
// the start of the recording.
//
// JSON: the field names are the keys; "segments" and each segment's "words" are
// always written; absent optionals are left out; dates are ISO-8601 in UTC to whole
// seconds, and a date with a fraction of a second does not decode.

#include "platform/foundation/Json.h"
#include "platform/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {

enum class TranscriptSource { onDevice, ai, imported, manual };
BRIMLARK_JSON_ENUM(TranscriptSource, {TranscriptSource::onDevice, "on_device"}, {TranscriptSource::ai, "ai"},
                   {TranscriptSource::imported, "imported"}, {TranscriptSource::manual, "manual"})

struct TranscriptWordRecord {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;
    std::optional<double> confidence;
    bool operator==(const TranscriptWordRecord&) const = default;
};

struct TranscriptSegmentRecord {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;
    std::optional<double> confidence;
    std::optional<std::string> speaker;  // absent rather than empty
    std::vector<TranscriptWordRecord> words;
    bool operator==(const TranscriptSegmentRecord&) const = default;
};

struct TranscriptDocument {
    std::string id;           // upper-case UUID made with the document
    std::string recordingId;  // the recording's path as the writer was given it
    TranscriptSource source = TranscriptSource::onDevice;
    std::string engine;
    std::string provider;
    std::string model;
    std::string locale;
    std::string language;
    std::string text;  // as the engine delivered it, untrimmed
    std::vector<TranscriptSegmentRecord> segments;
    Date createdAt{};
    Date updatedAt{};
    std::optional<std::string> errorMessage;  // set on a failure record only
    // The id of the mistimed transcript this one was made to replace (kept beside the recording):
    // such a document is never replaced for its timing again. Older files have none.
    std::optional<std::string> replacesMistimed;
    bool operator==(const TranscriptDocument&) const = default;

    // Readers show a transcript that failed instead of its segments.
    bool isFailure() const { return errorMessage && !errorMessage->empty(); }

    // What a writer saves when it could not obtain a transcript: no text, no
    // segments, the message the user should see.
    static TranscriptDocument failureRecord(const std::string& recordingPath, TranscriptSource source,
                                            const std::string& locale, const std::string& errorMessage);

    // Tolerant reading of any engine's output (the on-device JSON, a cloud reply's
    // transcript object, a side file, output timed in seconds or with snake-case
    // keys). Throws json::DecodeError only when `data` is not JSON at all; every
    // other irregularity falls back to a default.
    static TranscriptDocument fromProviderJSON(std::string_view data, const std::string& recordingPath,
                                               TranscriptSource source, const std::string& provider,
                                               const std::string& model, const std::string& locale);

    // The strict reading of a side file; throws json::DecodeError.
    static TranscriptDocument decode(std::string_view data);

    // `double(_:)` in other words: a JSON number (true and false are 1 and 0) or a
    // whole string that strtod reads in the C locale.
    static std::optional<double> doubleValue(const json::Json* value);

private:
    static std::vector<TranscriptSegmentRecord> normalizeSegments(const std::vector<const json::Json*>& raw,
                                                                  const std::string& fallbackText);
    static std::vector<TranscriptWordRecord> normalizeWords(const std::vector<const json::Json*>& raw);
    static std::optional<double> confidenceOf(const json::Json& object);
    static std::int64_t millisecondValue(const json::Json* value, std::int64_t fallback);
    static std::int64_t secondValue(const json::Json* value, std::int64_t fallback);
    static std::int64_t startMilliseconds(const json::Json& object);
    static std::int64_t endMilliseconds(const json::Json& object, std::int64_t fallback);
};

void to_json(json::Json& j, const TranscriptWordRecord& v);
void from_json(const json::Json& j, TranscriptWordRecord& v);
void to_json(json::Json& j, const TranscriptSegmentRecord& v);
void from_json(const json::Json& j, TranscriptSegmentRecord& v);
void to_json(json::Json& j, const TranscriptDocument& v);
void from_json(const json::Json& j, TranscriptDocument& v);

} // namespace brimlark
