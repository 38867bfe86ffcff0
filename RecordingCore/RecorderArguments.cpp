/*
 * Finds options in a word list and turns their text into booleans, quality names or numbers. The
 * flag readers go through argumentValue, so they agree on which words are flags and which are
 * values. The number readers keep two outcomes apart: a missing value gives an empty optional,
 * while text that does not parse throws an error naming the flag. The bare parsers report bad text
 * as an empty optional and leave the reaction to their caller.
 */
#include "RecorderArguments.h"

#include "RecorderError.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace brimlark {

std::optional<std::string> argumentValue(std::string_view flag, const Arguments& args) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string_view word = args[i];
        // Ends the scan only where a flag could stand; right after a flag, "--" has already been
        // taken as that flag's value.
        if (word == "--") break;
        if (!word.starts_with("--")) continue;  // a stray word
        const size_t equals = word.find('=');
        if (equals != std::string_view::npos) {
            // The split is at the first "=", so "--name=a=b" gives "a=b", and "--name=" gives an
            // empty string, not a missing value.
            if (word.substr(0, equals) == flag) return std::string(word.substr(equals + 1));
            continue;
        }
        if (word == flag) {
            if (i + 1 < args.size()) return args[i + 1];
            return std::nullopt;
        }
        // Without this skip, looking up "--b" in "cmd --a --b 1" would give "1"; with it, "--b" is
        // the value of "--a" and the lookup finds nothing.
        ++i;  // another option's value, never read as an option of its own
    }
    return std::nullopt;
}

bool isTruthy(std::string_view text) {
    if (text == "1") return true;
    std::string lower(text);
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "true" || lower == "yes";
}

bool boolArgument(std::string_view flag, const Arguments& args) {
    auto value = argumentValue(flag, args);
    return value && isTruthy(*value);
}

std::string normalizedVideoQuality(const std::optional<std::string>& text) {
    if (text && (*text == "highest" || *text == "high" || *text == "balanced" || *text == "compact")) return *text;
    return "highest";
}

std::optional<double> parseFiniteDouble(std::string_view text) {
    // strtod skips leading white space by itself, so it has to be refused here; trailing
    // characters are caught by the end check below.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // C-locale notation whatever the user's locale says about decimal commas.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // A string_view need not end in a null character, which strtod needs, so the text is copied.
    const std::string word(text);
    char* end = nullptr;
    const double value = strtod_l(word.c_str(), &end, cLocale);
    // "1.5x" stops before the x and fails the first test; "inf", "nan" and an overflowing "1e999"
    // fail the second.
    if (end != word.c_str() + word.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

namespace {
// An optional sign and one or more decimal digits, within [min, max].
template <class I>
std::optional<I> parseInteger(std::string_view text) {
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size()) return std::nullopt;
    // Accumulate the magnitude with room for the negative range's extra one.
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(-(static_cast<long long>(std::numeric_limits<I>::min())))
                 : static_cast<unsigned long long>(std::numeric_limits<I>::max());
    unsigned long long magnitude = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return std::nullopt;
        // The limit is checked after each digit, so for the 32-bit types used here the magnitude
        // is small enough before each multiplication that it cannot wrap. For int32, "-2147483648"
        // reads and "2147483648" does not.
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
        if (magnitude > limit) return std::nullopt;
    }
    if (negative) return static_cast<I>(-static_cast<long long>(magnitude));
    return static_cast<I>(magnitude);
}
} // namespace

// The smallest uint32 is 0, which makes the limit for a negative sign 0: "-0" reads as 0 and "-1"
// gives nothing.
std::optional<std::uint32_t> parseUInt32(std::string_view text) { return parseInteger<std::uint32_t>(text); }
std::optional<std::int32_t> parseInt32(std::string_view text) { return parseInteger<std::int32_t>(text); }

namespace {
// The return type comes from the parser, so one body serves each number type; a parser must return
// an optional and accept a string_view.
template <class Parser>
auto readArgument(std::string_view flag, const Arguments& args, Parser parse) -> decltype(parse(flag)) {
    auto value = argumentValue(flag, args);
    if (!value) return std::nullopt;
    auto number = parse(*value);
    if (!number) throw RecorderError::invalidArgument(std::string(flag));
    return number;
}
} // namespace

std::optional<double> optionalDoubleArgument(std::string_view flag, const Arguments& args) {
    return readArgument(flag, args, parseFiniteDouble);
}

std::optional<std::uint32_t> optionalUInt32Argument(std::string_view flag, const Arguments& args) {
    return readArgument(flag, args, parseUInt32);
}

std::optional<std::int32_t> optionalPidArgument(std::string_view flag, const Arguments& args) {
    return readArgument(flag, args, parseInt32);
}

} // namespace brimlark
