#pragma once
// What the capture manager asks of its neighbours, as interfaces they implement:
// the shell (the delegate and the handler callbacks it installs), the surfaces
// the manager shows, and the intent a recording is made for (the manager only
// keeps the running recording's intent and hands it on when it is finished).

#include "app/core/CaptureModel.h"
#include "app/core/ExportDestination.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace brimlark {

class CaptureManager;

// Implemented by the application shell. The manager holds it weakly.
class CaptureManagerDelegate {
public:
    virtual ~CaptureManagerDelegate() = default;
    // After every change of the manager's state or recents, before the update notification.
    virtual void captureManagerDidChangeState(CaptureManager& manager) = 0;
    // An operation failed: a short title ("Screenshot Failed", the recording road's
    // titles) and the message for the user.
    virtual void captureManagerDidFail(CaptureManager& manager, const std::string& title, const std::string& message) = 0;
    // The automatic on-device transcription failed because speech recognition is off.
    virtual void captureManagerNeedsLocalTranscriptionSettings(CaptureManager& manager, const Capture& capture,
                                                               const std::string& message) = 0;
};

// How the floating webcam bubble looks during a recording.
struct WebcamBubbleLook {
    std::optional<std::string> deviceID;  // none: the default camera
    double diameter = 0;                  // points
    std::string shape;
    int fadeIntensity = 40;  // 0…100
    bool operator==(const WebcamBubbleLook&) const = default;

    // The look a recording's options ask for.
    static WebcamBubbleLook from(const RecordingOptions& options);
};

// The windows the manager opens itself. Everything but the preview card has a
// do-nothing default, so a manager without recording surfaces still records
// (its countdown completes at once).
class CaptureSurfaces {
public:
    virtual ~CaptureSurfaces() = default;
    // The post-capture card for a new capture, shown now and kept open until the user closes it.
    virtual void showPreviewCard(const Capture& capture, CaptureManager& manager) = 0;

    // The 3-2-1 countdown over the region; `completion` runs on the main thread
    // when it ends, never after closeCountdown().
    virtual void showCountdown(const CaptureRect& region, std::function<void()> completion) {
        (void)region;
        completion();
    }
    virtual void closeCountdown() {}
    // The processing pill with its text; show again to change the text.
    virtual void showProcessing(const std::string& text) { (void)text; }
    virtual void closeProcessing() {}
    // Asked when the Focus shortcut fails: true records without Focus, false cancels.
    virtual bool askRecordWithoutFocus(const std::string& reason) {
        (void)reason;
        return true;
    }
    // The webcam bubble: created when missing, else given the look. A stopped
    // preview releases the camera for the separate webcam track.
    virtual bool webcamBubbleExists() { return false; }
    virtual void showWebcamBubble(const WebcamBubbleLook& look, bool previewStopped) { (void)look, (void)previewStopped; }
    virtual void stopWebcamBubblePreview() {}
    virtual void closeWebcamBubble() {}
};

// The permission and device check before a recording (RecordingPreflight, unless
// a test stands in). `done` runs on the main thread, with the failure or null
// when the recording may go ahead.
class RecordingPreflightCheck {
public:
    virtual ~RecordingPreflightCheck() = default;
    virtual void check(const RecordingOptions& options, std::function<void(std::exception_ptr)> done) = 0;
};


} // namespace brimlark
