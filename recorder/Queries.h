#pragma once
// The helper's short queries: audio input devices, capabilities and permissions.
// Each result is printed as one JSON document by the dispatcher.

#include "RecordingCore/RecorderArguments.h"
#include "RecordingCore/RecorderQueries.h"
#include "platform/audio/AudioDevices.h"
#include "platform/foundation/Json.h"
#include "platform/system/Permissions.h"

#include <string>
#include <vector>

namespace brimlark::recorder {

// The server's inputs in its order, the default one marked (by equal id).
std::vector<AudioDevice> audioDevices(const platform::AudioInputList& inputs);

// Asks the sound server; throws RecorderError::unavailable, wrapping the
// platform's error, when it does not answer.
std::vector<AudioDevice> listAudioDevices();

// What this helper can do; the same on every machine.
RecorderCapabilities capabilities();

std::string microphonePermissionStatus(platform::PermissionProvider& permissions);
RecorderPermissions permissionStatus(platform::PermissionProvider& permissions);

// "--screen" absent, last or truthy: screen access is wanted and asked for when
// not yet allowed. "--microphone" truthy: microphone access is wanted and asked
// for only while undecided. Returns the states found afterwards.
RecorderPermissions requestPermissions(const Arguments& args, platform::PermissionProvider& permissions);

} // namespace brimlark::recorder
