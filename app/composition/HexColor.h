#pragma once
// Colours written as hex text in styles and settings.

#include <QColor>

#include <optional>
#include <string_view>

namespace brimlark {

// Surrounding white space is ignored and one leading "#" dropped; six hex digits
// read as red, green, blue (opaque), eight as red, green, blue, alpha, each
// byte / 255 in sRGB. Anything else gives none.
std::optional<QColor> colorFromHex(std::string_view text);

} // namespace brimlark
