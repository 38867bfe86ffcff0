#include "RecorderQueries.h"

namespace brimlark {

void to_json(json::Json& j, const AudioDevice& device) {
    json::put(j, "id", device.id);
    json::put(j, "name", device.name);
    json::put(j, "isDefault", device.isDefault);
}

void from_json(const json::Json& j, AudioDevice& device) {
    device.id = json::required<std::string>(j, "id");
    device.name = json::required<std::string>(j, "name");
    device.isDefault = json::required<bool>(j, "isDefault");
}

void to_json(json::Json& j, const RecorderCapabilities& capabilities) {
    json::put(j, "supportsScreenCaptureKitRecorder", capabilities.supportsScreenCaptureKitRecorder);
    json::put(j, "supportsSystemAudio", capabilities.supportsSystemAudio);
    json::put(j, "supportsMicrophoneSelection", capabilities.supportsMicrophoneSelection);
}

void from_json(const json::Json& j, RecorderCapabilities& capabilities) {
    capabilities.supportsScreenCaptureKitRecorder = json::required<bool>(j, "supportsScreenCaptureKitRecorder");
    capabilities.supportsSystemAudio = json::required<bool>(j, "supportsSystemAudio");
    capabilities.supportsMicrophoneSelection = json::required<bool>(j, "supportsMicrophoneSelection");
}

} // namespace brimlark
