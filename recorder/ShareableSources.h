#pragma once
// "list-sources": the displays, ordinary windows and applications that can be
// recorded right now, as one JSON document.

#include "RecordingCore/RecorderQueries.h"  // the listing's records

#include "platform/display/ShareableContent.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brimlark::recorder {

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
