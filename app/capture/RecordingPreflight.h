#pragma once
// Before a recording is prepared: may the microphone and camera its options ask
// for be used, and are they still connected? The screen is checked later, at
// the start.

#include "app/core/CaptureModel.h"
#include "app/core/WorkerPool.h"

#include <functional>

namespace brimlark::platform {
class PermissionProvider;
}

namespace brimlark::RecordingPreflight {

inline constexpr const char* kMicrophonePermissionMessage =
    "Brimlark cannot reach the sound server for the microphone. Start PulseAudio (or PipeWire's PulseAudio "
    "service), or turn off the microphone before recording.";
inline constexpr const char* kMicrophoneMissingMessage =
    "The selected microphone is no longer connected. Choose another input before recording.";
inline constexpr const char* kCameraPermissionMessage =
    "Your user may not open the camera (/dev/video*). Add your user to the \"video\" group and log in again, or "
    "turn off the camera before recording.";
inline constexpr const char* kCameraMissingMessage =
    "The selected camera is no longer connected. Choose another camera before recording.";

// Any thread; blocks on the sound server and the camera list. Throws
// Error("Brimlark.Recording", 1, one of the messages above) at the first
// failure: microphone permission, microphone present, camera permission, camera
// present. A stored id that is gone fails even when a default device exists.
void checkNow(const RecordingOptions& options, platform::PermissionProvider& permissions);

// Main thread. Runs the check on a worker and calls `completion` on the main
// thread while `guard` lives.
void check(const RecordingOptions& options, Guard guard, std::function<void(Outcome<void>)> completion);

} // namespace brimlark::RecordingPreflight
