#pragma once
// The camera recorded as a movie of its own beside a window recording
// ("<stem>.webcam.mov"), so the composition can put it in a bubble later.
// The recorder opens the chosen camera on a session of its own and records
// it until finish(), which reports the file and the wall-clock moment its
// first frame was captured, or nothing when no usable file came out. No
// failure reaches the user: each ends in a "[webcam-track]" log line.
//
//     auto track = WebcamTrackRecorder::create(movie, deviceID, "1080p");
//     track->start();                                             // main thread
//     track->finish(this, [this](WebcamTrackResult r) { … });     // result on the main thread
//
// Every blocking camera and file call runs on the recorder's serial queue,
// which alone touches its state.

#include "app/core/MainThread.h"

#include "platform/camera/Camera.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/Time.h"
#include "platform/system/Permissions.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

class WebcamMovieWriter;

struct WebcamTrackResult {
    std::optional<std::string> videoPath;
    std::optional<Date> startWallClock;
    bool operator==(const WebcamTrackResult&) const = default;
};

class WebcamTrackRecorder : public std::enable_shared_from_this<WebcamTrackRecorder> {
public:
    // `deviceID` none or "default": the default camera. `quality` is the
    // recording options' webcam quality ("highest", "4k", "1080p", "720p", "480p").
    static std::shared_ptr<WebcamTrackRecorder> create(const std::filesystem::path& recordingURL,
                                                       std::optional<std::string> deviceID, std::string quality,
                                                       platform::PermissionProvider& permissions =
                                                           platform::systemPermissions());
    ~WebcamTrackRecorder();

    // Main thread, once. Records when camera access allows; reports nothing.
    void start();
    // Any thread. Stops recording and calls `done` on the main thread while
    // `guard` lives. A track whose output stopped by itself earlier is still
    // reported; a second finish reports nothing.
    void finish(Guard guard, std::function<void(WebcamTrackResult)> done);

    const std::filesystem::path& outputURL() const { return outputURL_; }
    static std::filesystem::path outputURLFor(const std::filesystem::path& recordingURL);
    // The sizes tried in order for a quality; when the camera offers none of
    // them it records at its largest.
    static std::vector<platform::FrameSize> presetLadder(const std::string& quality);

private:
    WebcamTrackRecorder(const std::filesystem::path& recordingURL, std::optional<std::string> deviceID,
                        std::string quality, platform::PermissionProvider& permissions);

    // All on captureQueue_.
    void configureAndStart();
    void outputStoppedByItself();
    WebcamTrackResult endRecording();
    WebcamTrackResult stopSessionOnly();

    const std::filesystem::path outputURL_;
    const std::optional<std::string> deviceID_;
    const std::string quality_;
    platform::PermissionProvider& permissions_;
    std::shared_ptr<SerialQueue> captureQueue_;
    std::shared_ptr<platform::CameraSession> session_;
    std::shared_ptr<WebcamMovieWriter> movieOutput_;
    std::optional<WebcamTrackResult> endedEarly_;
};

} // namespace brimlark
