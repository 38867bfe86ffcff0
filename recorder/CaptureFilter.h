#pragma once
// The contract between the capture configuration (what one recording shows) and
// the recording engine (which grabs it): plain values, no X11.

#include "platform/display/ShareableContent.h"
#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimlark::recorder {

// What the stream shows.
struct CaptureFilter {
    enum class Kind {
        display,      // one display, minus `excludedWindowIds`
        window,       // one window alone, independent of what covers it
        application,  // one display showing only the windows of `applicationProcessId`
    };
    Kind kind = Kind::display;
    platform::DisplayInfo display;                       // the display recorded (for a window: the one it lies on)
    std::optional<platform::WindowInfo> window;          // the window of the window kind
    std::optional<std::int32_t> applicationProcessId;    // application kind
    std::vector<std::uint32_t> excludedWindowIds;        // display kind: windows left out of the picture
    Rect contentRect;       // the filter's content in root space (display frame, or window frame)
    double pointPixelScale = 1.0;
    bool operator==(const CaptureFilter&) const = default;
};

enum class CaptureResolution { automatic, best };

// How the stream grabs it.
struct StreamConfiguration {
    Rect sourceRect;       // within the content rectangle, points
    int width = 0;         // output pixels (even, at least 8)
    int height = 0;
    int frameRate = 60;    // minimum frame interval is 1/frameRate s
    int queueDepth = 6;
    CaptureResolution captureResolution = CaptureResolution::automatic;
    bool showsCursor = true;
    bool ignoresShadowsSingleWindow = false;
    bool capturesAudio = false;                  // system audio
    bool excludesCurrentProcessAudio = true;
    int sampleRate = 48000;
    int channelCount = 2;
    bool capturesMicrophone = false;
    std::optional<std::string> microphoneCaptureDeviceID;  // PulseAudio source name; none: the default
    bool operator==(const StreamConfiguration&) const = default;
};

} // namespace brimlark::recorder
