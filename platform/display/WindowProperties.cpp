#include "WindowProperties.h"

#include <exception>

namespace brimlark::platform {

// One source of truth for how windows and their applications are named: the
// same query that lists shareable sources.
std::optional<WindowProperties> onScreenWindowProperties(std::uint32_t windowId) {
    try {
        const ShareableContent content = currentShareableContent();
        for (const auto& window : content.windows) {
            if (window.id != windowId || !window.onScreen) continue;
            return WindowProperties{window.title, window.owningApplication};
        }
    } catch (const std::exception&) {
        // No X display: nothing to say about the window.
    }
    return std::nullopt;
}

} // namespace brimlark::platform
