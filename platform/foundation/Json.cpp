#include "Json.h"

namespace brimlark::json {

namespace {
std::string tooDeep() { return "arrays and objects nest deeper than " + std::to_string(kMaxDepth) + " levels."; }

// The recursion is bounded by kMaxDepth before nlohmann's own recursive printing runs.
void requireWritable(const Json& node, int depth = 0) {
    switch (node.type()) {
    case Json::value_t::number_float:
        if (!std::isfinite(node.get<double>())) throw EncodeError("A number is not finite.");
        break;
    case Json::value_t::object:
    case Json::value_t::array:
        if (depth == kMaxDepth) throw EncodeError("Cannot write JSON: " + tooDeep());
        for (const auto& child : node) requireWritable(child, depth + 1);
        break;
    default:
        break;
    }
}
// Counts brackets outside strings. Up to the first syntax error, where the parser stops,
// that is exactly the depth of what the parser builds; nlohmann parses without
// recursion, so the tree would be built whole and fail only when walked.
bool nestsTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}
} // namespace

Json parseDocument(std::string_view text) {
    if (nestsTooDeep(text)) throw DecodeError("Malformed JSON: " + tooDeep());
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw DecodeError(std::string("Malformed JSON: ") + e.what());
    }
}

std::optional<Json> tryParseDocument(std::string_view text) noexcept {
    try {
        return parseDocument(text);
    } catch (...) {
        return std::nullopt;
    }
}

std::string dumpCompact(const Json& document) {
    requireWritable(document);
    try {
        return document.dump();
    } catch (const nlohmann::json::exception& e) {  // invalid UTF-8 in a string
        throw EncodeError(e.what());
    }
}

std::string dumpPretty(const Json& document) {
    requireWritable(document);
    try {
        return document.dump(2);
    } catch (const nlohmann::json::exception& e) {
        throw EncodeError(e.what());
    }
}

} // namespace brimlark::json
