#pragma once
// review-demo window: opens a recording of the capture index in its review window.

#include <optional>
#include <string>

struct WindowDemoOptions {
    std::optional<std::string> capturePath;  // none: the newest recording
    std::optional<int> tab;                  // 0 Actions, 1 Transcript & captions, 2 Info
    std::optional<std::string> shareUrl;
    std::optional<std::string> visibility;
    std::optional<std::string> pngPath;      // a picture of the window instead of running it
};

// Needs the QApplication. Status 0, or 1 after a line on standard error.
int runWindowDemo(const WindowDemoOptions& options);
