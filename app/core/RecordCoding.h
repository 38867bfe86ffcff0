#pragma once
// Coding helpers of the application's records.
//
// Dates: every store that holds them (the capture index above all) writes
// ISO-8601 text in UTC with whole seconds, so the records code their dates that
// way themselves.

#include "platform/foundation/Json.h"
#include "platform/foundation/Time.h"

#include <optional>
#include <string>
#include <string_view>

namespace brimlark::json {

void putDate(Json& object, std::string_view key, Date date);
void putDate(Json& object, std::string_view key, const std::optional<Date>& date);
Date requiredDate(const Json& object, std::string_view key);
std::optional<Date> optionalDate(const Json& object, std::string_view key);
// As requiredDate, and a fraction of a second fails too: side files whose readers
// are strict take only what their own writer produces.
Date requiredWholeSecondDate(const Json& object, std::string_view key);

// Paths are bytes, and JSON text is UTF-8. A path that is valid UTF-8 is written
// as it is under `key`. Any other is written there readably (each invalid
// sequence as U+FFFD, for display and for readers that know no better) and
// exactly, in base64, under `key` + "Bytes"; a valid path never has that key, so
// the two forms cannot be confused. Reading prefers the exact form; a "Bytes"
// value that is not base64 fails the decode.
void putPath(Json& object, std::string_view key, const std::string& path);
void putPath(Json& object, std::string_view key, const std::optional<std::string>& path);
std::string requiredPath(const Json& object, std::string_view key);
std::optional<std::string> optionalPath(const Json& object, std::string_view key);

// Runs a record's decoder, naming the record in any failure, so a message reads
// 'Capture: Key "recordingOptions": RecordingOptions: Missing key "videoQuality".'
template <class Body>
void decodingRecord(const char* record, Body&& body) {
    try {
        body();
    } catch (const DecodeError& e) {
        throw DecodeError(std::string(record) + ": " + e.message());
    }
}

} // namespace brimlark::json
