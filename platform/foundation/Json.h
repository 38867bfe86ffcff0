#pragma once
// The JSON coding rules every stored or exchanged record follows:
//  - an absent optional is left out when writing; null reads as absent;
//  - a missing or mistyped required key fails the whole decode;
//  - unknown keys are ignored;
//  - enumerations are their text values, unknown text fails;
//  - non-finite numbers refuse to encode (nlohmann would silently write null);
//  - arrays and objects nest at most kMaxDepth deep, parsed or written: printing,
//    copying and decoding walk a tree recursively, so outside text nested
//    millions deep would otherwise end the process with a stack overflow.
//
// Records define ADL `to_json(Json&, const T&)` and `from_json(const Json&, T&)`
// written with `put`/`required`/`optional` below. Decode through `decode<T>` or
// `parse<T>`, which turn every library exception into a `json::DecodeError`.

#include "Error.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace brimlark::json {

using Json = nlohmann::json;

inline constexpr const char* kErrorDomain = "Brimlark.JSON";

struct DecodeError : Error {
    explicit DecodeError(const std::string& message) : Error(kErrorDomain, 1, message) {}
};
struct EncodeError : Error {
    explicit EncodeError(const std::string& message) : Error(kErrorDomain, 2, message) {}
};

// ---- enumerations --------------------------------------------------------

// An enumeration takes part by declaring, in its own namespace,
//   BRIMLARK_JSON_ENUM(Kind, {Kind::a, "a"}, {Kind::b, "b"})
// which defines `jsonEnumStrings(Kind)`, found by argument-dependent lookup.
#define BRIMLARK_JSON_ENUM(E, ...)                                                  \
    [[maybe_unused]] inline constexpr auto jsonEnumStrings(E) {                     \
        return std::to_array<std::pair<E, const char*>>({__VA_ARGS__});             \
    }

template <class E>
std::string_view enumToString(E value) {
    for (const auto& [v, text] : jsonEnumStrings(E{}))
        if (v == value) return text;
    throw EncodeError("Enumeration value has no text form.");
}

template <class E>
std::optional<E> enumFromString(std::string_view text) {
    for (const auto& [v, t] : jsonEnumStrings(E{}))
        if (text == t) return v;
    return std::nullopt;
}

// ---- strict value coding -------------------------------------------------

namespace detail {
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsStringMap : std::false_type {};
template <class T> struct IsStringMap<std::map<std::string, T>> : std::true_type {};
template <class T, class = void> struct HasEnumStrings : std::false_type {};
template <class T>
struct HasEnumStrings<T, std::void_t<decltype(jsonEnumStrings(std::declval<T>()))>> : std::true_type {};

template <class I>
I integerFrom(const Json& j) {
    if (j.is_number_integer()) {
        if (j.is_number_unsigned()) {
            auto v = j.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                throw DecodeError("Integer out of range.");
            return static_cast<I>(v);
        }
        auto v = j.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<I>) {
            if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<I>::max())
                throw DecodeError("Integer out of range.");
        } else {
            if (v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max())
                throw DecodeError("Integer out of range.");
        }
        return static_cast<I>(v);
    }
    if (j.is_number_float()) {
        // An integral float (3.0) reads as an integer; anything else does not.
        double d = j.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) throw DecodeError("Expected an integer.");
        if (d < static_cast<double>(std::numeric_limits<I>::min()) ||
            d >= std::ldexp(1.0, std::numeric_limits<I>::digits))
            throw DecodeError("Integer out of range.");
        return static_cast<I>(d);
    }
    throw DecodeError("Expected an integer.");
}
} // namespace detail

template <class T>
T decodeValue(const Json& j) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) throw DecodeError("Expected a boolean.");
        return j.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!j.is_string()) throw DecodeError("Expected a string.");
        return j.get<std::string>();
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!j.is_number()) throw DecodeError("Expected a number.");
        return static_cast<T>(j.get<double>());
    } else if constexpr (std::is_integral_v<T>) {
        return detail::integerFrom<T>(j);
    } else if constexpr (detail::HasEnumStrings<T>::value) {
        if (!j.is_string()) throw DecodeError("Expected a string.");
        auto value = enumFromString<T>(j.get_ref<const std::string&>());
        if (!value) throw DecodeError("Unknown value \"" + j.get<std::string>() + "\".");
        return *value;
    } else if constexpr (detail::IsOptional<T>::value) {
        if (j.is_null()) return std::nullopt;
        return decodeValue<typename T::value_type>(j);
    } else if constexpr (detail::IsVector<T>::value) {
        if (!j.is_array()) throw DecodeError("Expected an array.");
        T out;
        out.reserve(j.size());
        for (const auto& element : j) out.push_back(decodeValue<typename T::value_type>(element));
        return out;
    } else if constexpr (detail::IsStringMap<T>::value) {
        if (!j.is_object()) throw DecodeError("Expected an object.");
        T out;
        for (const auto& [key, element] : j.items()) out.emplace(key, decodeValue<typename T::mapped_type>(element));
        return out;
    } else if constexpr (std::is_same_v<T, Json>) {
        return j;
    } else {
        if (!j.is_object()) throw DecodeError("Expected an object.");
        T out{};
        from_json(j, out);  // the record's own decoder, found by ADL
        return out;
    }
}

template <class T>
Json encodeValue(const T& value) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string> || std::is_integral_v<T>) {
        return Json(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) throw EncodeError("A number is not finite.");
        return Json(static_cast<double>(value));
    } else if constexpr (detail::HasEnumStrings<T>::value) {
        return Json(std::string(enumToString(value)));
    } else if constexpr (detail::IsOptional<T>::value) {
        return value ? encodeValue(*value) : Json(nullptr);
    } else if constexpr (detail::IsVector<T>::value) {
        Json out = Json::array();
        for (const auto& element : value) out.push_back(encodeValue(element));
        return out;
    } else if constexpr (detail::IsStringMap<T>::value) {
        Json out = Json::object();
        for (const auto& [key, element] : value) out[key] = encodeValue(element);
        return out;
    } else if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else {
        Json out = Json::object();
        to_json(out, value);  // the record's own encoder, found by ADL
        return out;
    }
}

// ---- object fields -------------------------------------------------------

// A required key: missing, null or mistyped fails.
template <class T>
T required(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throw DecodeError("Missing key \"" + std::string(key) + "\".");
    try {
        return decodeValue<T>(*it);
    } catch (const DecodeError& e) {
        throw DecodeError("Key \"" + std::string(key) + "\": " + e.message());
    }
}

// An optional key: missing or null gives nullopt; present with the wrong type fails.
template <class T>
std::optional<T> optional(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    try {
        return decodeValue<T>(*it);
    } catch (const DecodeError& e) {
        throw DecodeError("Key \"" + std::string(key) + "\": " + e.message());
    }
}

// An optional key with the reader's default applied.
template <class T>
T optionalOr(const Json& object, std::string_view key, T fallback) {
    auto value = optional<T>(object, key);
    return value ? std::move(*value) : std::move(fallback);
}

template <class T>
void put(Json& object, std::string_view key, const T& value) {
    object[std::string(key)] = encodeValue(value);
}

// Absent optionals are left out, never written as null.
template <class T>
void put(Json& object, std::string_view key, const std::optional<T>& value) {
    if (value) object[std::string(key)] = encodeValue(*value);
}

// ---- documents -------------------------------------------------------------

// Decodes a whole record; any failure is a DecodeError.
template <class T>
T decode(const Json& document) {
    try {
        return decodeValue<T>(document);
    } catch (const DecodeError&) {
        throw;
    } catch (const nlohmann::json::exception& e) {
        throw DecodeError(e.what());
    }
}

inline constexpr int kMaxDepth = 128;

// Every parse of outside text (files, replies, lines of other processes) goes through
// these two. Throws DecodeError on malformed JSON and on nesting deeper than kMaxDepth.
Json parseDocument(std::string_view text);
// None where parseDocument throws: for replies whose non-JSON form is not an error.
std::optional<Json> tryParseDocument(std::string_view text) noexcept;

template <class T>
T parse(std::string_view text) {
    return decode<T>(parseDocument(text));
}

// Non-throwing form for line protocols where a bad line is simply dropped.
template <class T>
std::optional<T> tryParse(std::string_view text) noexcept {
    try {
        return parse<T>(text);
    } catch (...) {
        return std::nullopt;
    }
}

// Compact (no whitespace) and pretty (two-space indent) text, keys sorted.
// Both refuse a non-finite number anywhere in the tree, and nesting deeper
// than kMaxDepth, with EncodeError.
std::string dumpCompact(const Json& document);
std::string dumpPretty(const Json& document);

} // namespace brimlark::json

