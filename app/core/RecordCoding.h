#pragma once
// Coding helpers of the application's records.
//
// Dates: every store that holds them (the capture index above all) writes
// ISO-8601 text in UTC with whole seconds, so the records code their dates that
// way themselves.

#include "platform/foundation/Json.h"
#include "platform/foundation/Time.h"

#include <optional>
#include <string_view>

namespace brimlark::json {

void putDate(Json& object, std::string_view key, Date date);
void putDate(Json& object, std::string_view key, const std::optional<Date>& date);
Date requiredDate(const Json& object, std::string_view key);
std::optional<Date> optionalDate(const Json& object, std::string_view key);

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
