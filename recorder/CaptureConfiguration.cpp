/*
 * Turns a recording request and a snapshot of displays, windows and applications into a capture
 * filter and a stream configuration. contentFilter hands the request to one of three builders by
 * source kind, and each settles on a display through the displayFor functions or throws.
 * streamConfiguration takes such a filter and display, reads the content rectangle and scale from
 * them, and works out the source rectangle, output size and audio settings. Both switch on the
 * request's source kind, so the filter must come from the same request.
 */
#include "CaptureConfiguration.h"

#include "ShareableSources.h"

#include "RecordingCore/RecorderError.h"
#include "RecordingCore/RecordingQuality.h"

#include <algorithm>
#include <cmath>

namespace brimlark::recorder {

using platform::DisplayInfo;
using platform::ShareableContent;
using platform::WindowInfo;

DisplayInfo displayForRegion(const Rect& region, const std::vector<DisplayInfo>& displays) {
    // Checked first so that an empty list is reported as having no displays and not as a region
    // that misses them.
    if (displays.empty()) throw RecorderError::noDisplays();
    if (const DisplayInfo* display = displayForFrame(region, displays)) return *display;
    throw RecorderError::noDisplayForRegion();
}

std::optional<DisplayInfo> displayForWindow(const WindowInfo& window, const std::vector<DisplayInfo>& displays) {
    if (const DisplayInfo* display = displayForFrame(window.frame, displays)) return *display;
    return std::nullopt;
}

std::optional<DisplayInfo> displayForApplicationWindows(const std::vector<WindowInfo>& windows,
                                                        const std::vector<DisplayInfo>& displays) {
    // Besides answering the empty case, this guarantees that both front() calls on the display
    // lists below have an element.
    if (displays.empty()) return std::nullopt;
    // Holds pointers into `displays`, which does not change here, so sorting moves small pairs and
    // not whole display records.
    std::vector<std::pair<double, const DisplayInfo*>> covered;
    for (const auto& display : displays) {
        double area = 0;
        // Each window adds its own overlap, so stacked windows count more than once: two 100 × 100
        // windows in the same spot add 20000 and outweigh a display holding one window of 150 ×
        // 100. A window straddling two displays adds a part to each.
        for (const auto& window : windows) area += display.frame.intersection(window.frame).area();
        covered.emplace_back(area, &display);
    }
    std::stable_sort(covered.begin(), covered.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (covered.front().first > 0) return *covered.front().second;
    if (windows.empty()) return std::nullopt;
    // Reached when no window covers any area. A window of zero width or height is such a case, yet
    // its centre can still lie on a display, so the point is tested separately.
    const Point centre = windows.front().frame.center();
    for (const auto& display : displays)
        if (display.frame.contains(centre)) return display;
    return displays.front();
}

namespace {

// Shared by the screen and application filters. The application filter then changes the kind and
// adds the process id, but keeps the display's whole frame as its content rectangle.
CaptureFilter displayFilter(const DisplayInfo& display) {
    CaptureFilter filter;
    filter.kind = CaptureFilter::Kind::display;
    filter.display = display;
    filter.contentRect = display.frame;
    filter.pointPixelScale = 1.0;  // X11 root space: one point is one pixel
    return filter;
}

// The result points into `items`, so it is valid only while that vector lives and is not changed;
// null means no match.
template <class T, class Predicate>
const T* firstMatch(const std::vector<T>& items, Predicate predicate) {
    auto it = std::find_if(items.begin(), items.end(), predicate);
    return it == items.end() ? nullptr : &*it;
}

ContentFilterChoice screenFilter(const RecordingRequest& request, const ShareableContent& content) {
    const DisplayInfo display = displayForRegion(request.region, content.displays);
    CaptureFilter filter = displayFilter(display);
    // In content order; identifiers of windows that are gone are ignored.
    for (const auto& window : content.windows) {
        const auto& excluded = request.excludedWindowIDs;
        if (std::find(excluded.begin(), excluded.end(), window.id) != excluded.end())
            filter.excludedWindowIds.push_back(window.id);
    }
    return {std::move(filter), display};
}

ContentFilterChoice windowFilter(const RecordingRequest& request, const ShareableContent& content) {
    // A request without a window id gives null as well, and so ends in the same error as a window
    // that has gone.
    const WindowInfo* window =
        request.windowId ? firstMatch(content.windows, [&](const WindowInfo& w) { return w.id == *request.windowId; })
                         : nullptr;
    if (!window) throw RecorderError::unavailable("The selected window is no longer available.");
    auto display = displayForWindow(*window, content.displays);
    if (!display) throw RecorderError::unavailable("The selected window is not on a recordable display.");
    CaptureFilter filter;
    filter.kind = CaptureFilter::Kind::window;
    filter.display = *display;
    filter.window = *window;
    // The window's own frame, not the display's, is the content rectangle, so streamConfiguration
    // sizes the output from the window.
    filter.contentRect = window->frame;
    filter.pointPixelScale = 1.0;
    return {std::move(filter), display};
}

ContentFilterChoice applicationFilter(const RecordingRequest& request, const ShareableContent& content) {
    const auto pid = request.applicationProcessId;
    // Dereferences `pid` unchecked. That holds because `pid &&` in the next statement
    // short-circuits, so the lambda runs only when an id was given.
    const auto samePid = [&](const platform::RunningApplication& a) { return a.processId == *pid; };
    const bool running = pid && firstMatch(content.applications, samePid);
    if (!running) throw RecorderError::unavailable("The selected app is no longer available.");
    // These windows serve only to choose the display. The filter carries the process id and not
    // this list.
    std::vector<WindowInfo> windows;
    for (const auto& window : content.windows)
        if (window.owningApplication && window.owningApplication->processId == *pid && isRecordableWindow(window))
            windows.push_back(window);
    auto display = displayForApplicationWindows(windows, content.displays);
    // None comes back for an empty window list or an empty display list. Windows that lie off
    // every display still get one, the first in the list.
    if (!display) throw RecorderError::unavailable("The selected app has no recordable windows.");
    CaptureFilter filter = displayFilter(*display);
    filter.kind = CaptureFilter::Kind::application;
    filter.applicationProcessId = *pid;
    return {std::move(filter), display};
}

// Rounds half away from zero, then at least the minimum side. Values beyond
// any real screen are clamped first so the rounding stays defined; the output
// caps bring them down to the web limits anyway.
std::int64_t pixelLength(double points) {
    constexpr double kLimit = 1e15;
    // NaN and infinities become 0 and then the minimum side. The limit fits in a 64-bit integer,
    // which llround needs for a defined result.
    const double clamped = std::isfinite(points) ? std::clamp(points, -kLimit, kLimit) : 0.0;
    return std::max<std::int64_t>(std::llround(clamped), RecordingQuality::minimumOutputSide);
}

} // namespace

ContentFilterChoice contentFilter(const RecordingRequest& request, const ShareableContent& content) {
    switch (request.sourceKind) {
    case RecordingSourceKind::screen: return screenFilter(request, content);
    case RecordingSourceKind::window: return windowFilter(request, content);
    case RecordingSourceKind::app: return applicationFilter(request, content);
    }
    // Reached only when the source kind matches none of the cases, since each of them returns or
    // throws.
    throw RecorderError::invalidArgument("--source-kind");
}

std::optional<std::string> noDefaultMicrophone() { return std::nullopt; }

std::optional<std::string> microphoneCaptureDeviceID(const RecordingRequest& request,
                                                     const DefaultMicrophoneLookup& defaultMicrophone) {
    // Tested before the device id, so a device named in the request has no effect while the
    // microphone is off. The lookup runs only for "default".
    if (!request.microphoneEnabled) return std::nullopt;
    if (request.microphoneDeviceId != "default") return request.microphoneDeviceId;
    // Calling an empty std::function throws bad_function_call, so it is tested first and counts as
    // no default microphone.
    return defaultMicrophone ? defaultMicrophone() : std::nullopt;
}

StreamConfiguration streamConfiguration(const RecordingRequest& request, const std::optional<DisplayInfo>& display,
                                        const CaptureFilter& filter, const DefaultMicrophoneLookup& defaultMicrophone) {
    double scale = 1.0;
    // Pixels per point: a display 3840 pixels wide with a frame 1920 wide gives 2. A finite,
    // positive scale in the filter replaces this value, and the filters built above all set 1.0.
    if (display && display->frame.width > 0) scale = display->width / display->frame.width;
    if (filter.pointPixelScale > 0 && std::isfinite(filter.pointPixelScale)) scale = filter.pointPixelScale;

    const Rect& content = filter.contentRect;
    const Rect& region = request.region;
    StreamConfiguration configuration;
    Size base;
    switch (request.sourceKind) {
    case RecordingSourceKind::screen:
        // Moves the region from root window space to the display's own origin: x 2020 on a display
        // that starts at 1920 becomes 100.
        configuration.sourceRect = {region.x - content.x, region.y - content.y, std::abs(region.width),
                                    std::abs(region.height)};
        base = {region.width, region.height};
        break;
    case RecordingSourceKind::window:
        configuration.sourceRect = {0, 0, std::abs(content.width), std::abs(content.height)};
        base = {content.width, content.height};
        break;
    case RecordingSourceKind::app:
        // The whole display is captured; the size comes from the request's region.
        configuration.sourceRect = {0, 0, std::abs(content.width), std::abs(content.height)};
        base = {region.width, region.height};
        break;
    }
    // The scale is applied before rounding, so a side of 100.4 at scale 2 asks for 201 pixels and
    // not 200. The quality's size limit is applied to that rounded number.
    const PixelSize size = RecordingQuality::outputDimensions(
        pixelLength(scale * base.width), pixelLength(scale * base.height),
        RecordingQuality::maxOutputDimension(request.videoQuality), RecordingQuality::SideRounding::evenFloor);
    configuration.width = static_cast<int>(size.width);  // at most 4096 × 2304
    configuration.height = static_cast<int>(size.height);
    configuration.ignoresShadowsSingleWindow = request.sourceKind == RecordingSourceKind::window;
    configuration.frameRate = RecordingQuality::frameRate(request.videoQuality);
    configuration.queueDepth = 6;
    configuration.captureResolution = captureResolution(request.videoQuality);
    configuration.showsCursor = true;
    configuration.capturesAudio = request.systemAudioEnabled;
    configuration.excludesCurrentProcessAudio = true;
    configuration.sampleRate = 48000;
    configuration.channelCount = 2;
    configuration.capturesMicrophone = request.microphoneEnabled;
    auto microphone = microphoneCaptureDeviceID(request, defaultMicrophone);
    // An empty name is treated like none: the device field stays unset while capturesMicrophone
    // remains as requested.
    if (microphone && !microphone->empty()) configuration.microphoneCaptureDeviceID = std::move(microphone);
    return configuration;
}

CaptureResolution captureResolution(std::string_view quality) {
    // The match is exact and case-sensitive, so an empty or unknown quality gets the automatic
    // resolution and raises no error.
    return quality == "highest" || quality == "high" ? CaptureResolution::best : CaptureResolution::automatic;
}

} // namespace brimlark::recorder
