/*
 * Parses hexadecimal colour text in two steps: colorFromHex trims the text and checks its length,
 * then readUnsignedHex turns the rest into one number, whose bytes become the colour's components.
 * Text that fails either step gives no colour.
 */
#include "HexColor.h"

#include <QString>

#include <cstdint>

namespace brimlark {
namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// The whole text as an unsigned hexadecimal number: an optional sign, then at least one digit.
std::optional<std::uint64_t> readUnsignedHex(QStringView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty()) return std::nullopt;
    std::uint64_t value = 0;
    for (QChar c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);  // at most 8 digits: no overflow
    }
    // A minus sign passes only before zero: "-00000" reads as black, "-00001" gives none.
    if (negative && value != 0) return std::nullopt;
    return value;
}

} // namespace

std::optional<QColor> colorFromHex(QStringView text) {
    QStringView rest = text.trimmed();
    if (rest.startsWith(u'#')) rest = rest.mid(1);
    if (rest.size() != 6 && rest.size() != 8) return std::nullopt;
    const auto value = readUnsignedHex(rest);
    if (!value) return std::nullopt;
    // Six digits are moved up a byte and get full alpha, so both lengths share one layout: FF8000
    // becomes FF8000FF, with red at shift 24 and alpha at shift 0.
    const std::uint64_t rgba = rest.size() == 6 ? (*value << 8) | 0xff : *value;
    const auto component = [rgba](int shift) { return static_cast<float>((rgba >> shift) & 0xff) / 255.0f; };
    return QColor::fromRgbF(component(24), component(16), component(8), component(0));
}

} // namespace brimlark
