#pragma once
// Looking into engine output and transcript files, which are read tolerantly: a
// key that is missing or holds another type than expected is simply not there.

#include "platform/foundation/Json.h"

#include <string>
#include <string_view>

namespace brimlark::transcript_json {

// The value under `key`, whatever it is; null when the object has no such key.
inline const json::Json* member(const json::Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The text under `key`; null when there is none or it is not text.
inline const std::string* stringMember(const json::Json& object, std::string_view key) {
    const json::Json* value = member(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

} // namespace brimlark::transcript_json
