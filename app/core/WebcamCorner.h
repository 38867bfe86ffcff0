#pragma once
// Where the webcam bubble sits. Stored files hold the position in two spellings: the corner's own
// raw value ("topRight") and the recording options' text ("top-right"). Every reader goes through
// parseWebcamCorner, which takes both; each writer keeps its own spelling.

#include <optional>
#include <string>
#include <string_view>

namespace brimlark {

enum class WebcamCorner { topLeft, topRight, bottomLeft, bottomRight, leftEdge, rightEdge };

// "topLeft", "topRight", "bottomLeft", "bottomRight", "left-edge", "right-edge".
std::string_view rawValue(WebcamCorner corner);
// "top-left", "top-right", "bottom-left", "bottom-right", "left-edge", "right-edge".
std::string_view recordingPositionText(WebcamCorner corner);
// Either spelling, exactly; none for any other text.
std::optional<WebcamCorner> parseWebcamCorner(std::string_view text);
inline bool isScreenEdge(WebcamCorner corner) {
    return corner == WebcamCorner::leftEdge || corner == WebcamCorner::rightEdge;
}

} // namespace brimlark
