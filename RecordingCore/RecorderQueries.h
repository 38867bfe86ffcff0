#pragma once
// The records of the helper's short queries ("--list-devices", "--capabilities"),
// one definition for the helper that prints them and the application that reads them.

#include "platform/foundation/Json.h"

#include <string>

namespace brimlark {

// One audio input as the helper lists it.
struct AudioDevice {
    std::string id;    // the sound server's source name, or "default"
    std::string name;  // for people
    bool isDefault = false;
    bool operator==(const AudioDevice&) const = default;
};

struct RecorderCapabilities {
    bool supportsScreenCaptureKitRecorder = false;
    bool supportsSystemAudio = false;
    bool supportsMicrophoneSelection = false;
    bool operator==(const RecorderCapabilities&) const = default;
};

void to_json(json::Json& j, const AudioDevice& device);
void from_json(const json::Json& j, AudioDevice& device);
void to_json(json::Json& j, const RecorderCapabilities& capabilities);
void from_json(const json::Json& j, RecorderCapabilities& capabilities);

} // namespace brimlark
