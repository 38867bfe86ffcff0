#pragma once
// "webcam-preview": the helper as a small floating camera window, moved,
// resized, re-targeted and closed by one-line commands on standard input
// ("reposition x,y,w,h", "device <id>", "shape <name>", "quit"). It prints
// nothing; it ends with status 0 when told to quit or when standard input
// ends, and with status 2 when its "--rect" is missing or malformed.

#include "RecordingCore/RecorderArguments.h"
#include "platform/camera/Camera.h"
#include "platform/display/FloatingPictureWindow.h"
#include "platform/display/PrimaryScreen.h"
#include "platform/foundation/Geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark::recorder {

inline constexpr std::string_view kMalformedRectLine = "webcam-preview: missing or malformed --rect\n";

enum class WebcamPreviewShape { circle, roundedPortrait3x4 };

// "rounded-portrait-3x4" is the rounded rectangle; anything else, or nothing, the circle.
WebcamPreviewShape resolvedPreviewShape(const std::optional<std::string>& text);
double cornerRadius(WebcamPreviewShape shape, double width, double height);
double cornerRadius(WebcamPreviewShape shape, const platform::WindowFrame& frame);

// "x,y,w,h": pieces split at commas (empty ones dropped), each trimmed of
// spaces and tabs, exactly four finite decimal numbers. Bottom-left origin.
std::optional<Rect> parseRectArg(std::string_view text);

// The one flip of this command: a frame in the primary display's bottom-left,
// y-up points into the root window's top-left pixels, sizes at least 1 and
// everything within what X11 coordinates hold, then held to the screens
// (platform::clampedToScreens), so the window's shape is worked out for the
// size it gets.
platform::WindowFrame rootFrame(const Rect& frame, const platform::ScreenPixels& primary,
                                const platform::ScreenPixels& screens);

// A line of standard input, trimmed, split at its first space; none for an
// empty line.
struct PreviewCommand {
    std::string word;
    std::string argument;
    bool operator==(const PreviewCommand&) const = default;
};
std::optional<PreviewCommand> parsePreviewCommand(std::string_view line);

// The camera for an id, name or model: the one whose unique id, else whose
// name, matches; else (also for none, "" or "default") the system's first camera.
std::optional<platform::CameraDevice> resolveCameraDevice(const std::optional<std::string>& id,
                                                          const std::vector<platform::CameraDevice>& cameras);

// Splits bytes read from standard input into lines; invalid UTF-8 is an empty line.
class StdinLineSplitter {
public:
    void append(std::string_view bytes) { buffer_.append(bytes); }
    // The next complete line, without its line feed.
    std::optional<std::string> nextLine();
    // At the end of the input: the rest, when there is one and it is valid UTF-8.
    std::optional<std::string> finish();

private:
    std::string buffer_;
};

// The command itself; never returns.
[[noreturn]] void runWebcamPreview(const Arguments& args);

} // namespace brimlark::recorder
