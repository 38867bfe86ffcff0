#pragma once
// What the recording configuration window hands back to whoever presented it. Main thread.

#include "app/core/CaptureModel.h"

#include <functional>

namespace brimlark {

struct RecordingConfigCallbacks {
    std::function<void(const RecordingOptions&)> onStart;
    std::function<void()> onChangeWindow;
    std::function<void()> onBack;            // closed without starting
    std::function<void()> onOpenSettings;    // unset while there is no settings window
    std::function<void(const RecordingOptions&)> onSavePreset;  // throws when the settings cannot be written
};

} // namespace brimlark
