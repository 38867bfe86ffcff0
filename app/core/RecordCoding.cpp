/*
 * Converts dates and file paths to and from members of a JSON record. Dates pass through ISO-8601
 * text, and the readers share dateFromText for parsing and its error. putPath may write a path
 * twice, readable and in base64; requiredPath and optionalPath ask exactPath for the base64 form
 * first and fall back on the readable one.
 */
#include "RecordCoding.h"

#include "app/core/SharedUtilities.h"
#include "platform/display/UnicodeText.h"

#include <QByteArray>

namespace brimlark::json {

namespace {
// The key serves the error message alone, which also quotes the text that did not parse.
Date dateFromText(const std::string& text, std::string_view key) {
    auto date = parseISO8601(text);
    if (!date) throw DecodeError("Key \"" + std::string(key) + "\": \"" + text + "\" is not an ISO-8601 date.");
    return *date;
}

std::string bytesKey(std::string_view key) { return std::string(key) + "Bytes"; }

std::optional<std::string> exactPath(const Json& object, std::string_view key) {
    // No such member is the normal case, a path that was valid UTF-8; the caller then uses the
    // readable text.
    const auto encoded = optional<std::string>(object, bytesKey(key));
    if (!encoded) return std::nullopt;
    // Without the abort flag Qt skips characters that are not base64 and would return a different
    // path instead of an error.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*encoded),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw DecodeError("Key \"" + bytesKey(key) + "\" is not base64.");
    return decoded.decoded.toStdString();
}
} // namespace

void putDate(Json& object, std::string_view key, Date date) { put(object, key, formatISO8601(date)); }

void putDate(Json& object, std::string_view key, const std::optional<Date>& date) {
    // An empty date writes no member, not a null one, and leaves a member already under the key as
    // it was.
    if (date) putDate(object, key, *date);
}

Date requiredDate(const Json& object, std::string_view key) {
    return dateFromText(required<std::string>(object, key), key);
}

Date requiredWholeSecondDate(const Json& object, std::string_view key) {
    const auto text = required<std::string>(object, key);
    // Tested before parsing, so the message names the fraction. The dot alone decides:
    // "16:05:00.000" is refused too.
    if (text.find('.') != std::string::npos)
        throw DecodeError("Key \"" + std::string(key) + "\": \"" + text + "\" has a fraction of a second.");
    return dateFromText(text, key);
}

std::optional<Date> optionalDate(const Json& object, std::string_view key) {
    auto text = optional<std::string>(object, key);
    if (!text) return std::nullopt;
    return dateFromText(*text, key);
}

void putPath(Json& object, std::string_view key, const std::string& path) {
    // This branch does not touch the "Bytes" member, so the object must not already hold one for
    // this key: reading would prefer it.
    if (isValidUtf8(path)) {
        put(object, key, path);
        return;
    }
    // For the bytes 61 FF 2E 6D 70 34 under "path", "path" holds "a", U+FFFD and ".mp4", while
    // "pathBytes" holds "Yf8ubXA0". The readable form alone could not give FF back.
    put(object, key, platform::validUtf8(path));
    put(object, bytesKey(key), QByteArray::fromStdString(path).toBase64().toStdString());
}

void putPath(Json& object, std::string_view key, const std::optional<std::string>& path) {
    if (path) putPath(object, key, *path);
}

std::string requiredPath(const Json& object, std::string_view key) {
    std::string readable = required<std::string>(object, key);
    return exactPath(object, key).value_or(std::move(readable));
}

std::optional<std::string> optionalPath(const Json& object, std::string_view key) {
    auto readable = optional<std::string>(object, key);
    // The readable member decides whether there is a path at all; a "Bytes" member without it is
    // ignored.
    if (!readable) return std::nullopt;
    return exactPath(object, key).value_or(std::move(*readable));
}

} // namespace brimlark::json
