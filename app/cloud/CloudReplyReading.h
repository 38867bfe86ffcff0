#pragma once
// How the share, integration and AI routes read replies: a member of the
// expected type or its default, and lists that are arrays of objects only.

#include "platform/foundation/Json.h"

#include <string>
#include <string_view>
#include <vector>

namespace brimlark::cloud_reply {

// The member when it is a string, else `fallback`.
std::string text(const json::Json& object, std::string_view key, std::string fallback = {});
// The member read as a boolean by the reply rule, else `fallback`.
bool flag(const json::Json& object, std::string_view key, bool fallback = false);
// The elements of an array member whose every element is an object; anything
// else gives none, so one stray element empties the whole list.
std::vector<json::Json> objects(const json::Json& object, std::string_view key);
// Without white space or line breaks at either end.
std::string trimmed(std::string_view text);

} // namespace brimlark::cloud_reply
