#pragma once
// What one recording captures: the content filter (which display or window,
// which windows are left out), the display the recording belongs to, and the
// stream configuration (source rectangle, pixel size, frame rate, audio).
// Pure functions of the request and one fresh snapshot of the shareable
// content; nothing here keeps state or talks to the X server.
//
// Coordinates: the request's region and every frame here are in the X11 root
// window's space (origin at the top-left of the whole screen, y growing
// downwards, one point per pixel), the same space the content is listed in.
// No conversion to a bottom-left, y-up space happens in this file.

#include "CaptureFilter.h"

#include "RecordingCore/RecordingRequest.h"

#include "platform/display/ShareableContent.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimlark::recorder {

struct ContentFilterChoice {
    CaptureFilter filter;
    std::optional<platform::DisplayInfo> display;  // the display the recording belongs to
};

// The filter for the request's source kind; throws the RecorderError that says
// why nothing can be recorded (no displays, region off every display, window
// or application gone, application without recordable windows).
ContentFilterChoice contentFilter(const RecordingRequest& request, const platform::ShareableContent& content);

// The display holding the rectangle's centre, else the first it overlaps;
// throws noDisplays or noDisplayForRegion.
platform::DisplayInfo displayForRegion(const Rect& region, const std::vector<platform::DisplayInfo>& displays);

// The same choice for a window's frame, answering none instead of failing.
std::optional<platform::DisplayInfo> displayForWindow(const platform::WindowInfo& window,
                                                      const std::vector<platform::DisplayInfo>& displays);

// The display covered most by the windows (ties keep display order); when none
// is covered, the one holding the first window's centre, else the first display.
std::optional<platform::DisplayInfo> displayForApplicationWindows(const std::vector<platform::WindowInfo>& windows,
                                                                  const std::vector<platform::DisplayInfo>& displays);

// The name of the system's default microphone (a PulseAudio source name), or
// none. The engine passes the real lookup; `noDefaultMicrophone` knows none,
// which leaves the choice to the audio server.
using DefaultMicrophoneLookup = std::function<std::optional<std::string>()>;
std::optional<std::string> noDefaultMicrophone();

StreamConfiguration streamConfiguration(const RecordingRequest& request,
                                        const std::optional<platform::DisplayInfo>& display,
                                        const CaptureFilter& filter,
                                        const DefaultMicrophoneLookup& defaultMicrophone = noDefaultMicrophone);

// The frame rate, size limits and even sides come from RecordingQuality; this
// one rule is the capture service's own ("highest" and "high" capture at the
// best resolution).
CaptureResolution captureResolution(std::string_view quality);

// The microphone to capture: none when not requested; the request's device when
// it is not "default"; otherwise the system's default microphone, if any.
std::optional<std::string> microphoneCaptureDeviceID(const RecordingRequest& request,
                                                     const DefaultMicrophoneLookup& defaultMicrophone);

} // namespace brimlark::recorder
