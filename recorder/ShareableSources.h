#pragma once
// "list-sources": the displays, ordinary windows and applications that can be
// recorded right now, as one JSON document.

#include "platform/display/ShareableContent.h"
#include "platform/foundation/Json.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brimlark::recorder {

struct ShareableRect {
    double x = 0, y = 0, width = 0, height = 0;  // width and height never negative
    static ShareableRect from(const Rect& rect);
    bool operator==(const ShareableRect&) const = default;
};

struct ShareableDisplay {
    std::uint32_t id = 0;
    int width = 0;
    int height = 0;
    ShareableRect frame;
    bool operator==(const ShareableDisplay&) const = default;
};

struct ShareableWindow {
    std::uint32_t id = 0;
    std::string title;
    int layer = 0;
    bool onScreen = false;
    bool active = false;
    ShareableRect frame;
    std::optional<std::uint32_t> displayId;
    std::string appName;
    std::string bundleIdentifier;
    std::int32_t processId = 0;
    bool operator==(const ShareableWindow&) const = default;
};

struct ShareableApplication {
    std::int32_t processId = 0;
    std::string appName;
    std::string bundleIdentifier;
    int windowCount = 0;
    std::vector<std::uint32_t> displayIds;  // distinct, ascending
    std::optional<ShareableRect> frame;     // encloses all its listed windows
    bool operator==(const ShareableApplication&) const = default;
};

struct ShareableSources {
    std::vector<ShareableDisplay> displays;
    std::vector<ShareableWindow> windows;
    std::vector<ShareableApplication> applications;
    bool operator==(const ShareableSources&) const = default;
};

void to_json(json::Json& j, const ShareableRect& rect);
void to_json(json::Json& j, const ShareableDisplay& display);
void to_json(json::Json& j, const ShareableWindow& window);
void to_json(json::Json& j, const ShareableApplication& application);
void to_json(json::Json& j, const ShareableSources& sources);

// An ordinary window a recording may show: layer 0, on screen or active, and
// at least 8 × 8 points.
bool isRecordableWindow(const platform::WindowInfo& window);

// The display holding the frame's middle point (half-open containment), else
// the first one the frame overlaps, in list order; null when none does.
const platform::DisplayInfo* displayForFrame(const Rect& frame, const std::vector<platform::DisplayInfo>& displays);
std::optional<std::uint32_t> displayIdForFrame(const Rect& frame, const std::vector<platform::DisplayInfo>& displays);

// The smallest rectangle enclosing all of them; nothing for none.
std::optional<Rect> unionRect(const std::vector<Rect>& rects);

// The listing built from one snapshot of the content.
ShareableSources listShareableSources(const platform::ShareableContent& content);
// The listing of the X server's current content; throws its brimlark::Error.
ShareableSources listShareableSources();

// The "list-sources" command: writeJSON of the current listing.
void listSources();

} // namespace brimlark::recorder
