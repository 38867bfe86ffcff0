#pragma once
// Windows of ours that screen capture must leave out (menus opened during a recording, for one).
//
// exclude() marks a top-level window in two ways:
//  - on X11 it sets the window property _BRIMLARK_EXCLUDE_FROM_CAPTURE (CARDINAL/32, value 1), which
//    the capture layer reads when it composes the display from the top-level windows;
//  - it keeps the window's id in a registry for as long as the window lives, so that the recorder
//    client can pass the ids on the helper's command line ("--exclude-window-ids").
// From the first mark until the last marked window is gone, every top-level window's own picture is
// kept (platform::KeptWindowPictures), so a recording's first frame already finds the windows under a
// marked one whole.
// Other platforms (offscreen in tests) get the registry entry only.

#include "RecordingCore/CaptureExclusion.h"

#include <QString>

#include <cstdint>
#include <vector>

class QWidget;

namespace brimlark {

class CaptureExclusion {
public:
    static constexpr const char* propertyName = kCaptureExclusionProperty;

    // Marks the widget's top-level window (creating its native window if needed). Marking the same
    // window twice keeps one entry; the entry goes when the widget is destroyed.
    static void exclude(QWidget* widget);

    // The ids of the live excluded windows, in the order they were marked.
    static std::vector<std::uint32_t> excludedWindowIds();
};

} // namespace brimlark
