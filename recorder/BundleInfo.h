#pragma once
// The helper's identity and the reasons it gives when it asks for access.
// On Linux there is no system prompt to carry them, so the permission provider
// shows them in its own messages.

namespace brimlark::recorder::BundleInfo {

inline constexpr const char* bundleIdentifier = "tov.brimlark.recorder";
inline constexpr const char* bundleName = "brimlark-recorder";
inline constexpr const char* audioCaptureUsage =
    "Brimlark needs system audio access when you enable system audio for recordings.";
inline constexpr const char* cameraUsage =
    "Brimlark needs camera access when you enable the webcam bubble for recordings.";
inline constexpr const char* microphoneUsage =
    "Brimlark needs microphone access when you enable microphone audio for recordings.";
inline constexpr const char* speechRecognitionUsage =
    "Brimlark uses on-device speech recognition to create searchable transcripts before recordings are uploaded.";

} // namespace brimlark::recorder::BundleInfo
