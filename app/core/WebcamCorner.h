#pragma once
// Where the webcam bubble sits: one of the four corners of the capture area,
// or, for the screen-side fade, one side of the screen.
//
// A position is written in two spellings: the bubble's own ("topRight",
// "left-edge") and the recording options' and settings' ("top-right",
// "left-edge"). parseWebcamCorner is the one reader of both; each writer keeps
// its spelling (rawValue for the bubble's, positionText for options and settings).

#include <array>
#include <optional>
#include <string_view>

namespace brimlark {

enum class WebcamCorner { topLeft, topRight, bottomLeft, bottomRight, leftEdge, rightEdge };

inline constexpr std::array<WebcamCorner, 6> allWebcamCorners{WebcamCorner::topLeft,    WebcamCorner::topRight,
                                                              WebcamCorner::bottomLeft, WebcamCorner::bottomRight,
                                                              WebcamCorner::leftEdge,   WebcamCorner::rightEdge};

// "topLeft", "topRight", "bottomLeft", "bottomRight", "left-edge", "right-edge".
std::string_view rawValue(WebcamCorner corner);
// "top-left", "top-right", "bottom-left", "bottom-right", "left-edge", "right-edge".
std::string_view positionText(WebcamCorner corner);

// True for the two screen sides, which only the screen-side fade uses.
constexpr bool isScreenEdge(WebcamCorner corner) {
    return corner == WebcamCorner::leftEdge || corner == WebcamCorner::rightEdge;
}

// Either spelling, matched exactly (case counts); none for any other text.
std::optional<WebcamCorner> parseWebcamCorner(std::string_view text);

} // namespace brimlark
