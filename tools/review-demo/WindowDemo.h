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
    std::optional<double> playAt;            // the player seeks there and plays
    std::optional<std::string> frameStylePath;  // a frame style (JSON) the recording is shown framed with
};

struct PlayDemoOptions {
    std::string moviePath;
    double seconds = 30;      // how long it plays (less when the movie ends first)
    int width = 1180;
    int height = 780;
};

// Needs the QApplication. Status 0, or 1 after a line on standard error.
int runWindowDemo(const WindowDemoOptions& options);
// review-demo play: the player alone in a window, for a while; prints what it showed.
int runPlayDemo(const PlayDemoOptions& options);
