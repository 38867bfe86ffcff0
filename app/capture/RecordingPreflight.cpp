/*
 * Tests each enabled device for permission and then for presence, the microphone before the
 * camera, and throws at the first failure with a text for the user. A device that is switched off
 * is not queried at all. checkNow does the work with whatever permission provider it is given;
 * check runs it on a worker with the system's.
 */
#include "RecordingPreflight.h"

#include "app/recorder-client/CameraDevices.h"
#include "platform/audio/AudioDevices.h"
#include "platform/foundation/Error.h"
#include "platform/system/Permissions.h"

#include <algorithm>

namespace brimlark::RecordingPreflight {

namespace {

[[noreturn]] void fail(const char* message) { throw Error("Brimlark.Recording", 1, message); }

// Undecided access is asked for; on Linux asking finds the state out rather than prompting.
bool granted(platform::PermissionProvider& permissions, platform::PermissionKind kind) {
    const auto status = permissions.status(kind);
    if (status.state == platform::PermissionState::granted) return true;
    // Only an undecided state leads to a request; a refusal already on record is final here.
    if (status.state != platform::PermissionState::notDetermined) return false;
    return permissions.request(kind).state == platform::PermissionState::granted;
}

bool microphonePresent(const std::string& id) {
    platform::AudioInputList inputs;
    try {
        inputs = platform::listAudioInputDevices();
    } catch (const std::exception&) {
        return false;  // no sound server: no microphone to record
    }
    // With "default" stored and a defaultId of "mic1" the search is for "mic1"; a stored "usb2" is
    // searched for as it stands.
    const std::string wanted = id.empty() || id == "default" ? inputs.defaultId : id;
    if (wanted.empty()) return false;
    return std::any_of(inputs.devices.begin(), inputs.devices.end(),
                       [&](const platform::AudioInputDevice& device) { return device.id == wanted; });
}

} // namespace

void checkNow(const RecordingOptions& options, platform::PermissionProvider& permissions) {
    if (options.microphoneEnabled) {
        // Permission goes first because microphonePresent also answers false when the inputs
        // cannot be listed, which would read as an unplugged microphone.
        if (!granted(permissions, platform::PermissionKind::microphone)) fail(kMicrophonePermissionMessage);
        if (!microphonePresent(options.microphoneDeviceId)) fail(kMicrophoneMissingMessage);
    }
    if (options.webcamEnabled) {
        if (!granted(permissions, platform::PermissionKind::camera)) fail(kCameraPermissionMessage);
        if (!CameraDevices::resolve(options.webcamDeviceId)) fail(kCameraMissingMessage);
    }
}

void check(const RecordingOptions& options, Guard guard, std::function<void(Outcome<void>)> completion) {
    // The options are copied into the job, since the caller's reference may be gone when the
    // worker runs it.
    WorkerPool::shared().runThen(
        std::move(guard), [options] { checkNow(options, platform::systemPermissions()); }, std::move(completion));
}

} // namespace brimlark::RecordingPreflight
