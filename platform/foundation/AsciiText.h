#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace brimlark {

// Text without the ASCII white space at its ends (names, key words, typed file names).
inline std::string asciiTrimmed(std::string_view text) {
    constexpr std::string_view kWhitespace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(kWhitespace) - first + 1));
}

// Text with its ASCII capitals made small; other bytes, UTF-8 included, stay as they are.
inline std::string asciiLowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace brimlark
