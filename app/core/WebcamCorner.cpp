/*
 * Translates webcam positions to and from their two text spellings through one table. Writers
 * index it by enum value, while the parser scans it and accepts either column.
 */
#include "WebcamCorner.h"

namespace brimlark {

namespace {

struct Spellings {
    WebcamCorner corner;
    std::string_view raw;
    std::string_view position;
};

// Rows must follow the enum's declaration order, because spellings() uses the enum value as the
// index; a swapped row would silently write the wrong position.
constexpr std::array<Spellings, 6> kSpellings{{
    {WebcamCorner::topLeft, "topLeft", "top-left"},
    {WebcamCorner::topRight, "topRight", "top-right"},
    {WebcamCorner::bottomLeft, "bottomLeft", "bottom-left"},
    {WebcamCorner::bottomRight, "bottomRight", "bottom-right"},
    {WebcamCorner::leftEdge, "left-edge", "left-edge"},
    {WebcamCorner::rightEdge, "right-edge", "right-edge"},
}};

const Spellings& spellings(WebcamCorner corner) { return kSpellings[static_cast<std::size_t>(corner)]; }

} // namespace

std::string_view rawValue(WebcamCorner corner) { return spellings(corner).raw; }

std::string_view positionText(WebcamCorner corner) { return spellings(corner).position; }

std::optional<WebcamCorner> parseWebcamCorner(std::string_view text) {
    for (const auto& entry : kSpellings)
        if (text == entry.raw || text == entry.position) return entry.corner;
    return std::nullopt;
}

} // namespace brimlark
