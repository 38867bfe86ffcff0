#pragma once
// The marks of the services exports and sign-in go to, drawn from small SVG documents held in
// the program (24 × 24 view boxes). Plain marks keep their own colours; a tinted mark is its
// silhouette filled with the tint, for rows that draw every symbol in one colour.

#include <QColor>
#include <QImage>

#include <array>
#include <optional>
#include <string_view>

namespace brimlark {

enum class BrandLogo { youtube, tiktok, instagram, x, google, apple };

inline constexpr std::array<BrandLogo, 6> allBrandLogos{BrandLogo::youtube, BrandLogo::tiktok, BrandLogo::instagram,
                                                        BrandLogo::x,       BrandLogo::google, BrandLogo::apple};

// The mark a menu item's symbol name stands for: "logo.youtube", "logo.tiktok", "logo.instagram";
// none for every other name (the symbol set draws those).
std::optional<BrandLogo> brandLogoForSymbol(std::string_view symbol);

// The mark as an image of `size` × `size` points at `devicePixelRatio` (premultiplied ARGB,
// clear around the mark); a null image when the mark cannot be drawn.
QImage brandLogoImage(BrandLogo logo, double size, std::optional<QColor> tint = std::nullopt,
                      double devicePixelRatio = 1.0);

} // namespace brimlark
