#pragma once
// The records of the helper's short queries ("--list-devices", "--capabilities",
// "--permission-status", "list-sources"), one definition for the helper that
// prints them and the application that reads them.

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Json.h"
#include "platform/system/Permissions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What the helper may do: `screen` "granted" or "denied"; `microphone`
// "not-determined", "restricted", "denied", "granted" or "unknown".
struct RecorderPermissions {
    std::string screen;
    std::string microphone;
    bool operator==(const RecorderPermissions&) const = default;
};

// A permission state as the report writes it, and back: "unknown" (or any
// other text) reads as none.
std::string permissionStateText(platform::PermissionState state);
std::optional<platform::PermissionState> permissionStateFromText(std::string_view text);

// "list-sources": what can be recorded right now.
struct ShareableRect {
    double x = 0, y = 0, width = 0, height = 0;  // width and height never negative
    static ShareableRect from(const Rect& rect);
    bool operator==(const ShareableRect&) const = default;
};

struct ShareableDisplay {
    std::uint32_t id = 0;
    int width = 0;
    int height = 0;
    ShareableRect frame;
    bool operator==(const ShareableDisplay&) const = default;
};

struct ShareableWindow {
    std::uint32_t id = 0;
    std::string title;
    int layer = 0;
    bool onScreen = false;
    bool active = false;
    ShareableRect frame;
    std::optional<std::uint32_t> displayId;
    std::string appName;
    std::string bundleIdentifier;
    std::int32_t processId = 0;
    bool operator==(const ShareableWindow&) const = default;
};

struct ShareableApplication {
    std::int32_t processId = 0;
    std::string appName;
    std::string bundleIdentifier;
    int windowCount = 0;
    std::vector<std::uint32_t> displayIds;  // distinct, ascending
    std::optional<ShareableRect> frame;     // encloses all its listed windows
    bool operator==(const ShareableApplication&) const = default;
};

struct ShareableSources {
    std::vector<ShareableDisplay> displays;
    std::vector<ShareableWindow> windows;
    std::vector<ShareableApplication> applications;
    bool operator==(const ShareableSources&) const = default;
};

void to_json(json::Json& j, const AudioDevice& device);
void from_json(const json::Json& j, AudioDevice& device);
void to_json(json::Json& j, const RecorderCapabilities& capabilities);
void from_json(const json::Json& j, RecorderCapabilities& capabilities);
void to_json(json::Json& j, const RecorderPermissions& permissions);
void from_json(const json::Json& j, RecorderPermissions& permissions);
void to_json(json::Json& j, const ShareableRect& rect);
void from_json(const json::Json& j, ShareableRect& rect);
void to_json(json::Json& j, const ShareableDisplay& display);
void from_json(const json::Json& j, ShareableDisplay& display);
void to_json(json::Json& j, const ShareableWindow& window);
void from_json(const json::Json& j, ShareableWindow& window);
void to_json(json::Json& j, const ShareableApplication& application);
void from_json(const json::Json& j, ShareableApplication& application);
void to_json(json::Json& j, const ShareableSources& sources);
void from_json(const json::Json& j, ShareableSources& sources);

} // namespace brimlark
