#pragma once
// The marks of the services exports and sign-in go to, drawn from small SVG documents held in
// the program (24 × 24 view boxes). Plain marks keep their own colours; a tinted mark is its
// silhouette filled with the tint, for rows that draw every symbol in one colour.

#include <QColor>
#include <QImage>

#include <array>
#include <optional>

namespace brimlark {

enum class BrandLogo { youtube, tiktok, instagram, x, google };

inline constexpr std::array<BrandLogo, 5> allBrandLogos{BrandLogo::youtube, BrandLogo::tiktok, BrandLogo::instagram,
                                                        BrandLogo::x, BrandLogo::google};

// The mark as an image of `size` × `size` points at `devicePixelRatio` (premultiplied ARGB,
// clear around the mark); a null image when the mark cannot be drawn.
QImage brandLogoImage(BrandLogo logo, double size, std::optional<QColor> tint = std::nullopt,
                      double devicePixelRatio = 1.0);

} // namespace brimlark
