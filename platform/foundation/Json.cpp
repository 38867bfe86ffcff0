#include "Json.h"

namespace brimlark::json {

namespace {
void requireFinite(const Json& node) {
    switch (node.type()) {
    case Json::value_t::number_float:
        if (!std::isfinite(node.get<double>())) throw EncodeError("A number is not finite.");
        break;
    case Json::value_t::object:
    case Json::value_t::array:
        for (const auto& child : node) requireFinite(child);
        break;
    default:
        break;
    }
}
} // namespace

Json parseDocument(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw DecodeError(std::string("Malformed JSON: ") + e.what());
    }
}

std::string dumpCompact(const Json& document) {
    requireFinite(document);
    try {
        return document.dump();
    } catch (const nlohmann::json::exception& e) {  // invalid UTF-8 in a string
        throw EncodeError(e.what());
    }
}

std::string dumpPretty(const Json& document) {
    requireFinite(document);
    try {
        return document.dump(2);
    } catch (const nlohmann::json::exception& e) {
        throw EncodeError(e.what());
    }
}

} // namespace brimlark::json
