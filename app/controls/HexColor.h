#pragma once
// Colours written as hexadecimal text ("#FF8000", "ff800080"), as the gradient
// presets, frame backgrounds and the cloud service's brand colour give them.

#include <QColor>
#include <QString>
#include <QStringView>

#include <string_view>

#include <optional>

namespace brimlark {

// Six (RRGGBB, opaque) or eight (RRGGBBAA) hexadecimal digits after trimming blanks
// and one optional leading "#"; anything else gives none. The digits are read as one
// unsigned number, which admits a leading "+" (counted among the six or eight
// characters) and a "-" only before digits that are all zero. The colour is sRGB.
std::optional<QColor> colorFromHex(QStringView text);
inline std::optional<QColor> colorFromHex(std::string_view utf8) {
    return colorFromHex(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

} // namespace brimlark
