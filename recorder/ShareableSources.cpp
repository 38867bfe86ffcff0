/*
 * Turns one snapshot of the desktop into a sorted listing of displays, windows and applications,
 * and writes it as JSON. The windows are filtered once into a list of candidates, and both the
 * window entries and the per-application groups are built from it. Small geometry helpers decide
 * which display a frame belongs to and what rectangle encloses several frames. The listing is
 * computed from the snapshot passed in; only the overload without arguments asks the platform for
 * the current content.
 */
#include "ShareableSources.h"

#include "Output.h"

#include "platform/display/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace brimlark::recorder {

using platform::DisplayInfo;
using platform::ShareableContent;
using platform::WindowInfo;

namespace {
constexpr double kMinimumWindowSide = 8.0;
} // namespace

bool isRecordableWindow(const WindowInfo& window) {
    return window.layer == 0 && (window.onScreen || window.active) &&
           std::abs(window.frame.width) >= kMinimumWindowSide && std::abs(window.frame.height) >= kMinimumWindowSide;
}

const DisplayInfo* displayForFrame(const Rect& frame, const std::vector<DisplayInfo>& displays) {
    const Point middle = frame.center();
    // Two passes, so the middle point decides before any overlap does. With displays side by side
    // at x 0–1920 and 1920–3840, a frame from 1800 to 2200 has its middle at 2000 and gets the
    // second, though it overlaps the first too. The result points into `displays` and lasts only
    // as long as that vector is left unchanged.
    for (const auto& display : displays)
        if (display.frame.contains(middle)) return &display;
    for (const auto& display : displays)
        if (display.frame.intersects(frame)) return &display;
    return nullptr;
}

std::optional<std::uint32_t> displayIdForFrame(const Rect& frame, const std::vector<DisplayInfo>& displays) {
    if (const DisplayInfo* display = displayForFrame(frame, displays)) return display->id;
    return std::nullopt;
}

std::optional<Rect> unionRect(const std::vector<Rect>& rects) {
    if (rects.empty()) return std::nullopt;
    Rect result = rects.front();
    for (auto it = rects.begin() + 1; it != rects.end(); ++it) result = result.united(*it);
    return result;
}

ShareableSources listShareableSources(const ShareableContent& content) {
    // Candidates keep the content's order; only windows owned by an application count.
    std::vector<const WindowInfo*> candidates;
    // The pointers stay valid because `content` outlives this call and is not modified. Requiring
    // an owner here lets the code below dereference owningApplication without testing it again.
    for (const auto& window : content.windows)
        if (isRecordableWindow(window) && window.owningApplication) candidates.push_back(&window);

    ShareableSources sources;

    // A sorted copy: the display lookups below use content.displays, whose own order settles which
    // of several overlapped displays is chosen.
    std::vector<DisplayInfo> displays = content.displays;
    std::stable_sort(displays.begin(), displays.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (const auto& display : displays)
        sources.displays.push_back({display.id, display.width, display.height, ShareableRect::from(display.frame)});

    // Names are compared once composed, not once per comparison.
    struct Keyed {
        std::string name, title;
        const WindowInfo* window;
    };
    std::vector<Keyed> ordered;
    for (const WindowInfo* window : candidates)
        ordered.push_back({platform::canonicallyComposed(window->owningApplication->name),
                           platform::canonicallyComposed(window->title), window});
    std::stable_sort(ordered.begin(), ordered.end(), [](const Keyed& a, const Keyed& b) {
        if (a.name != b.name) return a.name < b.name;  // UTF-8 byte order is scalar order
        return a.title < b.title;
    });
    for (const auto& entry : ordered) {
        const WindowInfo& w = *entry.window;
        // Entries carry the name and title as they came; the composed forms serve only as sort
        // keys.
        sources.windows.push_back({w.id, w.title, w.layer, w.onScreen, w.active, ShareableRect::from(w.frame),
                                   displayIdForFrame(w.frame, content.displays), w.owningApplication->name,
                                   w.owningApplication->bundleIdentifier, w.owningApplication->processId});
    }

    std::map<std::int32_t, std::vector<const WindowInfo*>> groups;
    for (const WindowInfo* window : candidates) groups[window->owningApplication->processId].push_back(window);

    std::vector<std::pair<std::string, ShareableApplication>> applications;
    for (const auto& application : content.applications) {
        auto group = groups.find(application.processId);
        if (group == groups.end()) continue;
        ShareableApplication entry{application.processId, application.name, application.bundleIdentifier,
                                   static_cast<int>(group->second.size()), {}, {}};
        std::vector<Rect> frames;
        for (const WindowInfo* window : group->second) {
            frames.push_back(window->frame);
            // A window on no display still counts towards the window total and the frame.
            if (auto id = displayIdForFrame(window->frame, content.displays)) entry.displayIds.push_back(*id);
        }
        // unique removes only neighbouring repeats, hence the sort: {2, 1, 2} becomes {1, 2, 2},
        // then {1, 2}.
        std::sort(entry.displayIds.begin(), entry.displayIds.end());
        entry.displayIds.erase(std::unique(entry.displayIds.begin(), entry.displayIds.end()), entry.displayIds.end());
        if (auto frame = unionRect(frames)) entry.frame = ShareableRect::from(*frame);
        applications.emplace_back(platform::canonicallyComposed(application.name), std::move(entry));
    }
    std::stable_sort(applications.begin(), applications.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, application] : applications) sources.applications.push_back(std::move(application));
    return sources;
}

ShareableSources listShareableSources() { return listShareableSources(platform::currentShareableContent()); }

void listSources() { writeJSON(json::encodeValue(listShareableSources())); }

} // namespace brimlark::recorder
