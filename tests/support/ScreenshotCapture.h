#pragma once
// The capture record of a screenshot file that was never uploaded, as the capture manager
// makes one.

#include "app/core/CaptureModel.h"

#include <filesystem>

namespace brimlark::testing {

inline Capture screenshotCapture(const std::filesystem::path& path) {
    return Capture{.kind = CaptureKind::screenshot,
                   .path = path.string(),
                   .fileName = path.filename().string(),
                   .folder = path.parent_path().string(),
                   .contentType = "image/png",
                   .uploadStatus = "idle"};
}

} // namespace brimlark::testing
