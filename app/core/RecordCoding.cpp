#include "RecordCoding.h"

namespace brimlark::json {

namespace {
Date dateFromText(const std::string& text, std::string_view key) {
    auto date = parseISO8601(text);
    if (!date) throw DecodeError("Key \"" + std::string(key) + "\": \"" + text + "\" is not an ISO-8601 date.");
    return *date;
}
} // namespace

void putDate(Json& object, std::string_view key, Date date) { put(object, key, formatISO8601(date)); }

void putDate(Json& object, std::string_view key, const std::optional<Date>& date) {
    if (date) putDate(object, key, *date);
}

Date requiredDate(const Json& object, std::string_view key) {
    return dateFromText(required<std::string>(object, key), key);
}

std::optional<Date> optionalDate(const Json& object, std::string_view key) {
    auto text = optional<std::string>(object, key);
    if (!text) return std::nullopt;
    return dateFromText(*text, key);
}

} // namespace brimlark::json
