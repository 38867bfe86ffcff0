/*
 * Answers short questions about microphones, abilities and permissions by turning platform values
 * into the records that the dispatcher prints. The permission provider is passed in, so the same
 * code works with any implementation of it.
 */
#include "Queries.h"

#include "RecordingCore/RecorderError.h"

namespace brimlark::recorder {

using platform::PermissionKind;
using platform::PermissionState;

std::vector<AudioDevice> audioDevices(const platform::AudioInputList& inputs) {
    std::vector<AudioDevice> devices;
    // When no id equals the default's, no device is marked.
    for (const auto& input : inputs.devices)
        devices.push_back({.id = input.id, .name = input.name, .isDefault = input.id == inputs.defaultId});
    return devices;
}

std::vector<AudioDevice> listAudioDevices() {
    try {
        return audioDevices(platform::listAudioInputDevices());
    } catch (const Error& error) {
        // The platform's error travels along as the underlying one, so the failure line shows
        // both.
        throw Error(kRecorderErrorDomain, RecorderError::unavailableCode, "Could not list the audio input devices.",
                    error);
    }
}

RecorderCapabilities capabilities() {
    return {.supportsScreenCaptureKitRecorder = true, .supportsSystemAudio = true, .supportsMicrophoneSelection = true};
}

std::string microphonePermissionStatus(platform::PermissionProvider& permissions) {
    return permissionStateText(permissions.status(PermissionKind::microphone).state);
}

RecorderPermissions permissionStatus(platform::PermissionProvider& permissions) {
    // Anything but granted, undecided included, reads "denied" for the screen; the microphone's
    // text comes from its actual state.
    const bool screen = permissions.status(PermissionKind::screenRecording).state == PermissionState::granted;
    return {.screen = screen ? "granted" : "denied", .microphone = microphonePermissionStatus(permissions)};
}

RecorderPermissions requestPermissions(const Arguments& args, platform::PermissionProvider& permissions) {
    const auto screenValue = argumentValue("--screen", args);
    // A missing value means yes here, whereas the microphone below has to be requested explicitly.
    if ((!screenValue || isTruthy(*screenValue)) &&
        permissions.status(PermissionKind::screenRecording).state != PermissionState::granted)
        permissions.request(PermissionKind::screenRecording);  // the fresh status below is what counts

    // A microphone already denied is not asked for again; its state is only reported.
    if (boolArgument("--microphone", args) &&
        permissions.status(PermissionKind::microphone).state == PermissionState::notDetermined)
        permissions.request(PermissionKind::microphone);

    // Both states are read again, so the answer reflects what the requests changed.
    return permissionStatus(permissions);
}

} // namespace brimlark::recorder
