/*
 * Reads and writes transcript documents as JSON and builds new ones from looser input. There are
 * two ways in: a strict one for stored documents, which expects exact keys and types, and a
 * tolerant one for provider answers, which accepts several spellings and units and drops what it
 * cannot use. The tolerant path goes from the root object to its segments and then to their words,
 * passing pointers into the parsed JSON, which must stay alive until the conversion ends. Times
 * come out as whole milliseconds, not negative, with no end before its start.
 */
#include "TranscriptDocument.h"

#include "TranscriptJsonFields.h"
#include "TranscriptText.h"
#include "app/core/RecordCoding.h"
#include "platform/foundation/Uuid.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace brimlark {

using json::Json;
using transcript_json::member;
using transcript_json::stringMember;
using json::optional;
using json::put;
using json::required;

namespace {

// The elements of an array whose elements are all objects; anything else, even
// one stray element, gives none.
std::vector<const Json*> objectsOf(const Json* value) {
    // The pointers refer to elements inside `value`, so they are valid only while that JSON lives
    // unchanged.
    std::vector<const Json*> out;
    if (!value || !value->is_array()) return out;
    for (const auto& element : *value) {
        if (!element.is_object()) return {};
        out.push_back(&element);
    }
    return out;
}

// Rounded half away from zero and floored at 0; none when not finite or beyond a
// 64-bit integer, so such a value counts as missing.
std::optional<std::int64_t> wholeMilliseconds(double milliseconds) {
    if (!std::isfinite(milliseconds)) return std::nullopt;
    const double rounded = std::round(milliseconds);
    // Both bounds are exact as doubles. The upper one is excluded because 2^63 itself does not
    // fit, and converting a value out of range would be undefined behaviour.
    if (rounded < -0x1p63 || rounded >= 0x1p63) return std::nullopt;
    // 1234.5 gives 1235, and -20 gives 0 rather than none.
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(rounded));
}

locale_t cLocale() {
    // Created once and kept for the life of the process. With it, "1.5" is read with a point
    // whatever locale the application has set.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

Date now() { return std::chrono::system_clock::now(); }

} // namespace

// ---- coding --------------------------------------------------------------

void to_json(Json& j, const TranscriptWordRecord& v) {
    // These keys are the stored format and must match the ones from_json reads.
    put(j, "startMs", v.startMs);
    put(j, "endMs", v.endMs);
    put(j, "text", v.text);
    put(j, "confidence", v.confidence);
}

void from_json(const Json& j, TranscriptWordRecord& v) {
    json::decodingRecord("TranscriptWordRecord", [&] {
        // Times are taken as stored: the clamping and ordering done for provider answers are not
        // repeated here.
        v.startMs = required<std::int64_t>(j, "startMs");
        v.endMs = required<std::int64_t>(j, "endMs");
        v.text = required<std::string>(j, "text");
        v.confidence = optional<double>(j, "confidence");
    });
}

void to_json(Json& j, const TranscriptSegmentRecord& v) {
    put(j, "startMs", v.startMs);
    put(j, "endMs", v.endMs);
    put(j, "text", v.text);
    put(j, "confidence", v.confidence);
    put(j, "speaker", v.speaker);
    put(j, "words", v.words);
}

void from_json(const Json& j, TranscriptSegmentRecord& v) {
    json::decodingRecord("TranscriptSegmentRecord", [&] {
        v.startMs = required<std::int64_t>(j, "startMs");
        v.endMs = required<std::int64_t>(j, "endMs");
        v.text = required<std::string>(j, "text");
        v.confidence = optional<double>(j, "confidence");
        v.speaker = optional<std::string>(j, "speaker");
        // Each word goes through the word reader above, so a segment is as strict about its words
        // as about itself. The list must be present, though it may be empty.
        v.words = required<std::vector<TranscriptWordRecord>>(j, "words");
    });
}

void to_json(Json& j, const TranscriptDocument& v) {
    put(j, "id", v.id);
    put(j, "recordingId", v.recordingId);
    put(j, "source", v.source);
    put(j, "engine", v.engine);
    put(j, "provider", v.provider);
    put(j, "model", v.model);
    put(j, "locale", v.locale);
    put(j, "language", v.language);
    put(j, "text", v.text);
    put(j, "segments", v.segments);
    json::putDate(j, "createdAt", v.createdAt);
    json::putDate(j, "updatedAt", v.updatedAt);
    put(j, "errorMessage", v.errorMessage);
    put(j, "replacesMistimed", v.replacesMistimed);
}

void from_json(const Json& j, TranscriptDocument& v) {
    json::decodingRecord("TranscriptDocument", [&] {
        v.id = required<std::string>(j, "id");
        v.recordingId = required<std::string>(j, "recordingId");
        v.source = required<TranscriptSource>(j, "source");
        v.engine = required<std::string>(j, "engine");
        v.provider = required<std::string>(j, "provider");
        v.model = required<std::string>(j, "model");
        v.locale = required<std::string>(j, "locale");
        v.language = required<std::string>(j, "language");
        v.text = required<std::string>(j, "text");
        v.segments = required<std::vector<TranscriptSegmentRecord>>(j, "segments");
        // A fraction of a second means the file was not written by us, so it goes
        // to the tolerant reader instead.
        v.createdAt = json::requiredWholeSecondDate(j, "createdAt");
        v.updatedAt = json::requiredWholeSecondDate(j, "updatedAt");
        v.errorMessage = optional<std::string>(j, "errorMessage");
        v.replacesMistimed = optional<std::string>(j, "replacesMistimed");
    });
}

// Takes the strict from_json path; JSON with other spellings or with times in seconds belongs in
// fromProviderJSON.
TranscriptDocument TranscriptDocument::decode(std::string_view data) { return json::parse<TranscriptDocument>(data); }

TranscriptDocument TranscriptDocument::failureRecord(const std::string& recordingPath, TranscriptSource source,
                                                     const std::string& locale, const std::string& errorMessage) {
    // One reading of the clock serves both dates, so a new record has equal creation and update
    // times.
    const Date time = now();
    TranscriptDocument document;
    document.id = makeUUIDString();
    // The recording's path serves as its identifier, here and in fromProviderJSON.
    document.recordingId = recordingPath;
    document.source = source;
    document.locale = locale;
    document.createdAt = time;
    document.updatedAt = time;
    // Text, segments, engine, provider and model keep their defaults; the message is what marks
    // the record as a failure.
    document.errorMessage = errorMessage;
    return document;
}

// ---- tolerant conversion -------------------------------------------------

TranscriptDocument TranscriptDocument::fromProviderJSON(std::string_view data, const std::string& recordingPath,
                                                        TranscriptSource source, const std::string& provider,
                                                        const std::string& model, const std::string& locale) {
    const Json root = json::parseDocument(data);
    static const Json emptyObject = Json::object();
    // A root that is an array or a plain value is treated as an object without keys, so the result
    // is built from the arguments alone. The static empty object lets both branches bind by
    // reference, without copying the root.
    const Json& object = root.is_object() ? root : emptyObject;

    TranscriptDocument document;
    const std::string* text = stringMember(object, "text");
    document.text = text ? *text : std::string();
    const std::string* ownLocale = stringMember(object, "locale");
    // For the locale the JSON's own value wins and the argument fills in; an empty string counts
    // as missing.
    document.locale = ownLocale && !ownLocale->empty() ? *ownLocale : locale;
    const std::string* engine = stringMember(object, "engine");
    // Falls back to the argument, not to the JSON's own provider: with provider "a" passed and
    // only "provider": "b" in the JSON, both engine and provider become "a".
    document.engine = engine && !engine->empty() ? *engine : provider;
    const std::string* ownProvider = stringMember(object, "provider");
    // Here the order is reversed: the caller's value wins, and the JSON is consulted only when
    // that is empty. The model below follows the same rule.
    document.provider = !provider.empty() ? provider : ownProvider ? *ownProvider : std::string();
    const std::string* ownModel = stringMember(object, "model");
    document.model = !model.empty() ? model : ownModel ? *ownModel : std::string();
    // The text must be set before this call, because it becomes the one segment when no usable
    // segment is found.
    document.segments = normalizeSegments(objectsOf(member(object, "segments")), document.text);

    const Date time = now();
    document.createdAt = time;
    document.updatedAt = time;
    document.id = makeUUIDString();
    const std::string* language = stringMember(object, "language");
    document.language = language ? *language : std::string();
    document.recordingId = recordingPath;
    document.source = source;
    return document;
}

std::vector<TranscriptSegmentRecord> TranscriptDocument::normalizeSegments(const std::vector<const Json*>& raw,
                                                                           const std::string& fallbackText) {
    std::vector<TranscriptSegmentRecord> segments;
    for (const Json* object : raw) {
        TranscriptSegmentRecord segment;
        segment.startMs = startMilliseconds(*object);
        // The start is read first because it stands in for a missing end. A start of 5000 with an
        // end of 4000 gives 5000 to 5000, and a missing end likewise gives a segment of no length.
        segment.endMs = std::max(segment.startMs, endMilliseconds(*object, segment.startMs));
        const std::string* text = stringMember(*object, "text");
        segment.text = text ? transcript_text::trimmed(*text) : std::string();
        // A segment with blank text is dropped together with its words, even if those have text.
        if (segment.text.empty()) continue;
        segment.words = normalizeWords(objectsOf(member(*object, "words")));
        segment.confidence = confidenceOf(*object);
        const std::string* speaker = stringMember(*object, "speaker");
        // An empty speaker name is left unset, so it reads the same as no speaker.
        if (speaker && !speaker->empty()) segment.speaker = *speaker;
        segments.push_back(std::move(segment));
    }
    if (!segments.empty()) {
        // A stable sort keeps segments with the same start in the order the provider gave them,
        // for instance several without times, which all start at 0.
        std::stable_sort(segments.begin(), segments.end(),
                         [](const auto& a, const auto& b) { return a.startMs < b.startMs; });
        return segments;
    }
    std::string text = transcript_text::trimmed(fallbackText);
    // Times and the other fields keep their defaults, since nothing is known about when the text
    // was spoken. Blank text leaves the list empty.
    if (!text.empty()) segments.push_back(TranscriptSegmentRecord{.text = std::move(text)});
    return segments;
}

std::vector<TranscriptWordRecord> TranscriptDocument::normalizeWords(const std::vector<const Json*>& raw) {
    std::vector<TranscriptWordRecord> words;
    for (const Json* object : raw) {
        // A present "word" decides, whatever its type; "text" is only the other spelling.
        const Json* value = member(*object, "word");
        if (!value) value = member(*object, "text");
        // {"word": 5, "text": "five"} is skipped here: the number under "word" hides the usable
        // text.
        if (!value || !value->is_string()) continue;
        TranscriptWordRecord word;
        word.text = transcript_text::trimmed(value->get_ref<const std::string&>());
        if (word.text.empty()) continue;
        word.startMs = startMilliseconds(*object);
        // The same rule as for segments. Words are not sorted, nor cut to the bounds of their
        // segment.
        word.endMs = std::max(word.startMs, endMilliseconds(*object, word.startMs));
        word.confidence = confidenceOf(*object);
        words.push_back(std::move(word));
    }
    return words;
}

std::optional<double> TranscriptDocument::doubleValue(const Json* value) {
    if (!value) return std::nullopt;
    // Booleans count as numbers here, so true as a time in seconds would mean 1000 ms.
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    if (value->is_number()) return value->get<double>();
    if (!value->is_string()) return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    // strtod would skip leading blanks; the whole text must be the number.
    if (text.empty() || isspace_l(static_cast<unsigned char>(text.front()), cLocale())) return std::nullopt;
    char* end = nullptr;
    // strtod also accepts "nan" and "inf", and turns "1e999" into infinity, so callers must check
    // for finite values themselves.
    const double number = strtod_l(text.c_str(), &end, cLocale());
    // Rejects trailing text such as "1.5s", text with no number at all, and a string with a zero
    // byte inside, where parsing stops early.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return number;
}

// A non-finite confidence (the string "nan") would make the whole document
// impossible to save, so it counts as none.
std::optional<double> TranscriptDocument::confidenceOf(const Json& object) {
    const auto value = doubleValue(member(object, "confidence"));
    // The value is not brought into a 0 to 1 range: a provider's 95 stays 95.
    return value && std::isfinite(*value) ? value : std::nullopt;
}

std::int64_t TranscriptDocument::millisecondValue(const Json* value, std::int64_t fallback) {
    const auto number = doubleValue(value);
    if (!number) return fallback;
    // The fallback covers a value that is no number, not finite or too large; a negative one
    // becomes 0 instead. "1500.4" gives 1500 and -5 gives 0.
    return wholeMilliseconds(*number).value_or(fallback);
}

std::int64_t TranscriptDocument::secondValue(const Json* value, std::int64_t fallback) {
    const auto number = doubleValue(value);
    if (!number) return fallback;
    // Scaled before rounding, so fractions of a second survive: 1.25 gives 1250. A product too
    // large for 64 bits gives the fallback.
    return wholeMilliseconds(*number * 1000.0).value_or(fallback);
}

// The key alone says the unit: a present millisecond key wins even when its value
// is useless (null gives the fallback), and seconds are read only without one.
std::int64_t TranscriptDocument::startMilliseconds(const Json& object) {
    // {"startMs": null, "start": 3} gives 0, not 3000. With neither millisecond key, "start": 3
    // gives 3000.
    if (const Json* value = member(object, "startMs")) return millisecondValue(value, 0);
    if (const Json* value = member(object, "start_ms")) return millisecondValue(value, 0);
    return secondValue(member(object, "start"), 0);
}

std::int64_t TranscriptDocument::endMilliseconds(const Json& object, std::int64_t fallback) {
    // Same order of keys as for the start, but the fallback is the start already found. A negative
    // end comes back as 0, which the callers then raise to the start.
    if (const Json* value = member(object, "endMs")) return millisecondValue(value, fallback);
    if (const Json* value = member(object, "end_ms")) return millisecondValue(value, fallback);
    return secondValue(member(object, "end"), fallback);
}

} // namespace brimlark
