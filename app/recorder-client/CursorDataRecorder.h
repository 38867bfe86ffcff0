#pragma once
// The cursor side file of a recording ("<stem>.cursor.json"): the pointer
// sampled at a fixed rate and every left or right button press and release,
// positions relative to the recorded region (0 at its left or top edge, 1 at
// its right or bottom edge, not clamped). The composition reads it to zoom on
// clicks.
//
//     auto recorder = std::make_unique<CursorDataRecorder>(movie, region, 60, startedAt);
//     recorder->start();
//     …
//     std::optional<std::string> path = recorder->finishAndWrite();
//
// Main thread only. Button presses are read on a connection of their own and
// handed to the main thread, where the pointer is asked where it is.

#include "app/core/CaptureModel.h"

#include "platform/display/PrimaryScreen.h"
#include "platform/display/ShareableContent.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Time.h"

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

namespace platform {
class GlobalInputMonitor;
class PointerLocator;
} // namespace platform

class CursorDataRecorder : public QObject {
    Q_OBJECT
public:
    struct Sample {
        double t = 0, x = 0, y = 0;
        bool operator==(const Sample&) const = default;
    };
    struct Click {
        double t = 0, x = 0, y = 0;
        std::string kind;    // "down" or "up"
        std::string button;  // "left" or "right"
        bool operator==(const Click&) const = default;
    };
    struct Document {
        int version = 1;
        CaptureRect region;
        int fps = 1;
        std::vector<Sample> samples;
        std::vector<Click> clicks;
        bool operator==(const Document&) const = default;
    };

    // `region` is in the root window's space (top-left origin, y down), the
    // space recordings are made in; `fps` below 1 counts as 1.
    CursorDataRecorder(const std::filesystem::path& recordingURL, CaptureRect region, int fps, Date startedAt,
                       QObject* parent = nullptr);
    ~CursorDataRecorder() override;

    void start();
    // Stops and writes the side file whole; its path, or none when already
    // stopped or the write failed (logged with "[cursor-data]"). Given the
    // recording's path, the side file goes beside it there instead: a recording
    // can end elsewhere than it began (its folder renamed or deleted meanwhile).
    std::optional<std::string> finishAndWrite(const std::optional<std::filesystem::path>& recordingURL = std::nullopt);
    // Why finishAndWrite could not write the side file; none when it did (or has not run).
    const std::optional<std::string>& writeFailure() const { return writeFailure_; }

    const std::filesystem::path& outputURL() const { return outputURL_; }
    // What has been recorded so far.
    const std::vector<Sample>& samples() const { return samples_; }
    const std::vector<Click>& clicks() const { return clicks_; }
    int fps() const { return fps_; }
    double primaryHeight() const { return primaryHeight_; }

    // "<folder>/<stem>.cursor.json" beside the recording.
    static std::filesystem::path outputURLFor(const std::filesystem::path& recordingURL);
    // The height the pointer's y is flipped by: the display whose frame starts
    // at the origin, else the main (primary) screen's, else none (0).
    static double primaryHeightFor(const std::vector<platform::DisplayInfo>& displays,
                                   std::optional<platform::ScreenPixels> mainScreen);
    // A root-space pointer position in the bottom-left, y-up space the
    // arithmetic below is done in.
    static Point mouseLocation(Point rootPosition, double primaryHeight);
    // The pointer (bottom-left, y-up) relative to the region: 0…1 inside it.
    static Point normalized(Point mouseLocation, const CaptureRect& region, double primaryHeight);

private:
    std::optional<Point> currentMouseLocation();
    double secondsSinceStart() const;
    void sample();
    void buttonEvent(bool press, bool left);

    std::filesystem::path outputURL_;
    std::optional<std::string> writeFailure_;
    CaptureRect region_;
    int fps_;
    Date startedAt_;
    QTimer* timer_ = nullptr;
    std::unique_ptr<platform::GlobalInputMonitor> clickMonitor_;
    std::unique_ptr<platform::PointerLocator> pointer_;
    std::vector<Sample> samples_;
    std::vector<Click> clicks_;
    bool stopped_ = false;
    double primaryHeight_ = 0;
};

void to_json(json::Json& j, const CursorDataRecorder::Sample& sample);
void to_json(json::Json& j, const CursorDataRecorder::Click& click);
void to_json(json::Json& j, const CursorDataRecorder::Document& document);

} // namespace brimlark
