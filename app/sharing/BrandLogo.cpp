/*
 * Draws service marks from SVG text compiled into the program. A menu symbol's name can be mapped
 * to a mark, and the mark's document is then rendered into a square, transparent image. With a
 * tint, that image serves as a stencil for the tint colour. No image is cached here, so each
 * successful call parses and paints afresh.
 */
#include "BrandLogo.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace brimlark {

namespace {

// The pieces are joined by literal concatenation at compile time, so body must be a string
// literal. The SVG uses single quotes, which need no escaping inside it.
#define BRAND_SVG(body) "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' width='24' height='24'>" body "</svg>"

// Simple drawings of our own that read as each service's mark.
constexpr const char* youtubeMark =
    BRAND_SVG("<path fill='#000' fill-rule='evenodd' d='M5.2 4.8h13.6a4.2 4.2 0 0 1 4.2 4.2v6a4.2 4.2 0 0 1-4.2 4.2"
              "H5.2A4.2 4.2 0 0 1 1 15V9a4.2 4.2 0 0 1 4.2-4.2z M9.8 8.6v6.8l5.9-3.4z'/>");
constexpr const char* tiktokMark =
    BRAND_SVG("<path fill='#000' d='M12.6 2h3.3c.3 2.4 1.8 4 4.3 4.3v3.3c-1.6 0-3-.5-4.3-1.3v7.2a6.3 6.3 0 1 1"
              "-6.3-6.3c.3 0 .7 0 1 .1v3.4a3 3 0 1 0 2 2.8z'/>");
// Under the evenodd rule each nested outline flips between filled and clear: the inner square cuts
// the outer one to a frame, and the smaller circle cuts the larger one to a ring.
constexpr const char* instagramMark =
    BRAND_SVG("<path fill='#000' fill-rule='evenodd' d='M8 2h8a6 6 0 0 1 6 6v8a6 6 0 0 1-6 6H8a6 6 0 0 1-6-6V8"
              "a6 6 0 0 1 6-6z M8.2 4A4.2 4.2 0 0 0 4 8.2v7.6A4.2 4.2 0 0 0 8.2 20h7.6a4.2 4.2 0 0 0 4.2-4.2V8.2"
              "A4.2 4.2 0 0 0 15.8 4z M12 7.2a4.8 4.8 0 1 1 0 9.6a4.8 4.8 0 1 1 0-9.6z M12 9.2a2.8 2.8 0 1 0 0 5.6"
              "a2.8 2.8 0 1 0 0-5.6z M17.4 5.4a1.2 1.2 0 1 1 0 2.4a1.2 1.2 0 1 1 0-2.4z'/>");
constexpr const char* xMark =
    BRAND_SVG("<path fill='#000' d='M2.5 3h6.1l13 18h-6.1z M18.7 3h2.6l-7.6 8.7-1.4-1.9z"
              "M2.7 21l7.7-8.8 1.4 1.9L5.3 21z'/>");
// The "G" mark's four shapes in its published colours; the geometry is our own.
constexpr const char* googleMark =
    BRAND_SVG("<path fill='#4285F4' d='M22.6 12.2c0-.8-.1-1.5-.2-2.2H12v4.2h5.9a5 5 0 0 1-2.2 3.3v2.7h3.6"
              "c2.1-1.9 3.3-4.8 3.3-8z'/>"
              "<path fill='#34A853' d='M12 23c3 0 5.5-1 7.3-2.7l-3.6-2.7c-1 .7-2.2 1.1-3.7 1.1-2.9 0-5.3-1.9-6.2-4.5"
              "H2.1v2.8A11 11 0 0 0 12 23z'/>"
              "<path fill='#FBBC05' d='M5.8 14.2a6.6 6.6 0 0 1 0-4.3V7.1H2.1a11 11 0 0 0 0 9.9l3.7-2.8z'/>"
              "<path fill='#EA4335' d='M12 5.4c1.6 0 3.1.6 4.2 1.6l3.2-3.2A11 11 0 0 0 2.1 7.1l3.7 2.8"
              "C6.7 7.3 9.1 5.4 12 5.4z'/>");
// An apple with a bite out of its side and a leaf above.
constexpr const char* appleMark =
    BRAND_SVG("<path fill='#000' d='M16.4 12.7c0-2.3 1.9-3.5 2-3.6-1.1-1.6-2.8-1.8-3.4-1.8-1.4-.1-2.8.9-3.5.9"
              "-.7 0-1.8-.8-3-.8-1.5 0-3 .9-3.8 2.3-1.6 2.8-.4 7 1.2 9.3.8 1.1 1.7 2.4 2.9 2.3 1.2 0 1.6-.7 3-.7"
              "s1.8.7 3 .7c1.3 0 2-1.1 2.8-2.3.9-1.3 1.2-2.5 1.3-2.6-.1 0-2.5-.9-2.5-3.7z"
              "M14.1 5.8c.6-.8 1.1-1.8 1-2.8-.9 0-2 .6-2.7 1.4-.6.7-1.1 1.7-1 2.7 1 .1 2-.5 2.7-1.3z'/>");
#undef BRAND_SVG

// There is no default case, so compilers that check enum switches can point out a mark added
// without a document. A value outside the enumerators ends in the null below, which
// brandLogoImage() tests for.
const char* markDocument(BrandLogo logo) {
    switch (logo) {
    case BrandLogo::youtube: return youtubeMark;
    case BrandLogo::tiktok: return tiktokMark;
    case BrandLogo::instagram: return instagramMark;
    case BrandLogo::x: return xMark;
    case BrandLogo::google: return googleMark;
    case BrandLogo::apple: return appleMark;
    }
    return nullptr;
}

} // namespace

// Matches whole names, case included. The marks x, google and apple have no name here and are
// reached by their enum value.
std::optional<BrandLogo> brandLogoForSymbol(std::string_view symbol) {
    if (symbol == "logo.youtube") return BrandLogo::youtube;
    if (symbol == "logo.tiktok") return BrandLogo::tiktok;
    if (symbol == "logo.instagram") return BrandLogo::instagram;
    return std::nullopt;
}

QImage brandLogoImage(BrandLogo logo, double size, std::optional<QColor> tint, double devicePixelRatio) {
    const char* document = markDocument(logo);
    // NaN compares false with everything and would slip past the sign tests, hence the isfinite()
    // checks.
    if (!document || !std::isfinite(size) || size <= 0 || !std::isfinite(devicePixelRatio) || devicePixelRatio <= 0)
        return {};
    QSvgRenderer renderer{QByteArray(document)};
    if (!renderer.isValid()) return {};
    // The side is in pixels: 24 points at a ratio of 1.5 give 36. The cap is applied before the
    // conversion, so a huge product cannot overflow the int, and the image takes at most 4096 ×
    // 4096 × 4 bytes, 64 MiB.
    const int side = static_cast<int>(std::lround(std::min(size * devicePixelRatio, 4096.0)));
    // A product such as 0.4 rounds to 0 pixels, which leaves nothing to paint on.
    if (side <= 0) return {};
    QImage mark(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before painting.
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    if (!tint) {
        // Set after painting: on an image with a ratio the painter would work in points, while the
        // rectangle above is in pixels.
        mark.setDevicePixelRatio(devicePixelRatio);
        return mark;
    }
    // The tint everywhere, then kept only where the whole mark (clear around it) covers.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(*tint);
    painter.begin(&image);
    // DestinationIn scales the tint by the mark's alpha, so an edge pixel covered by half keeps
    // half the tint and edges stay smooth. The mark still has a ratio of 1 here, so the two images
    // line up pixel for pixel.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, mark);
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

} // namespace brimlark
