/*
 * Reads hex text in one pass, the length check before the loop keeping its writes inside the
 * four-byte array.
 */
#include "HexColor.h"

namespace brimlark {

std::optional<QColor> colorFromHex(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
    if (text.starts_with('#')) text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    // Alpha starts opaque and is overwritten only by a fourth digit pair.
    int bytes[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        // The first digit of a pair is the high one: "8f" gives 8 * 16 + 15 = 143.
        if (i % 2 == 0) bytes[i / 2] = digit * 16;
        else bytes[i / 2] += digit;
    }
    return QColor(bytes[0], bytes[1], bytes[2], bytes[3]);
}

} // namespace brimlark
