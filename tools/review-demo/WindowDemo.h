#pragma once
// review-demo window: opens a recording of the capture index in its review window.
// review-demo trim: cuts a recording with the in-place trim's range exporter and runs the window's
// applied handler on the cut.

#include "app/core/CaptureModel.h"
#include "app/review/ReviewWindowController.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct WindowDemoOptions {
    std::optional<std::string> capturePath;  // none: the newest recording
    std::optional<int> tab;                  // 0 Actions, 1 Transcript & captions, 2 Info
    std::optional<std::string> shareUrl;
    std::optional<std::string> visibility;
    std::optional<std::string> pngPath;      // a picture of the window instead of running it
    std::optional<double> playAt;            // the player seeks there and plays
    std::optional<std::string> frameStylePath;  // a frame style (JSON) the recording is shown framed with
    // AI actions run from the Actions tab in this order, through the cloud client; with --png the
    // picture waits for their answers.
    std::vector<brimlark::ReviewReportKind> runActions;
    std::optional<int> scroll;  // the Actions tab's rows scrolled down by this many pixels
};

// The quick action named by its template id ("summary", "action-items", "sop", "email-draft") or
// "bug-report"; none for any other name.
std::optional<brimlark::ReviewReportKind> quickActionNamed(const std::string& name);

struct PlayDemoOptions {
    std::string moviePath;
    double seconds = 30;      // how long it plays (less when the movie ends first)
    int width = 1180;
    int height = 780;
    std::string pngPath;      // a picture of the player when it stops, when set
};

// Needs the QApplication. Status 0, or 1 after a line on standard error.
int runWindowDemo(const WindowDemoOptions& options);
// review-demo play: the player alone in a window, for a while; prints what it showed.
int runPlayDemo(const PlayDemoOptions& options);

struct TrimDemoOptions {
    std::string capturePath;
    std::vector<std::pair<double, double>> kept;  // seconds of the recording, as given
};

// "0-5,10-20" → {0, 5}, {10, 20}; none when a range is not two numbers joined by "-".
std::optional<std::vector<std::pair<double, double>>> parseKeptRanges(const std::string& text);

// Needs the QApplication. Prints the cut, the side files the handler rewrote and the camera's new
// start offset. Status 0, or 1 after a line on standard error.
int runTrimDemo(const TrimDemoOptions& options);

// The recording at `path` in the capture index, or the newest recording; none after a line on
// standard error.
std::optional<brimlark::Capture> demoCapture(const std::optional<std::string>& path);

// The application's own answer to onAITranscript: the recording transcribed on this computer, the
// document (or a failure record) saved beside it, and handed to its open review window.
void transcribeForReviewWindow(const std::string& recordingPath, QObject* guard);
