#pragma once
// What the capture manager asks of its neighbours, as interfaces they implement:
// the shell (the delegate and the handler callbacks it installs), the surfaces
// the manager shows, and the intent a recording is made for.

#include "app/core/CaptureModel.h"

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

// The windows the manager opens itself.
class CaptureSurfaces {
public:
    virtual ~CaptureSurfaces() = default;
    // The post-capture card for a new capture, shown now and kept open until the user closes it.
    virtual void showPreviewCard(const Capture& capture, CaptureManager& manager) = 0;
};

// What a recording is made for. The manager only keeps the running recording's
// intent and hands it on when the recording is finished; it reads none of it.
struct RecordingIntent {
    std::string name;
    bool operator==(const RecordingIntent&) const = default;
};

} // namespace brimlark
