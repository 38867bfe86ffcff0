/*
 * Reads reply members leniently: a missing or unfitting member gives a default instead of an
 * error, so callers need no checks of their own.
 */
#include "CloudReplyReading.h"

#include "CloudClient.h"

#include <QString>

#include <algorithm>

namespace brimlark::cloud_reply {

std::string text(const json::Json& object, std::string_view key, std::string fallback) {
    return replyString(object, key).value_or(std::move(fallback));
}

bool flag(const json::Json& object, std::string_view key, bool fallback) {
    return replyBool(object, key).value_or(fallback);
}

std::vector<json::Json> objects(const json::Json& object, std::string_view key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array() ||
        !std::all_of(it->begin(), it->end(), [](const json::Json& element) { return element.is_object(); }))
        return {};
    return std::vector<json::Json>(it->begin(), it->end());
}

// Goes through QString so that white space outside ASCII is trimmed too; bytes that are not valid
// UTF-8 come back as replacement characters.
std::string trimmed(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

} // namespace brimlark::cloud_reply
