/*
 * Maps the query records to JSON objects and back, and translates permission states to and from
 * their report text. The conversions nest: the source list converts its displays, windows and
 * applications through their own functions, and those convert their frames through the
 * rectangle's. The JSON library finds to_json and from_json by argument type, so they have to stay
 * in the namespace of the records. A key changed in one function of a pair must be changed in the
 * other as well.
 */
#include "RecorderQueries.h"

#include <cmath>
#include <utility>

namespace brimlark {

void to_json(json::Json& j, const AudioDevice& device) {
    json::put(j, "id", device.id);
    json::put(j, "name", device.name);
    json::put(j, "isDefault", device.isDefault);
}

// All three fields are required; the false default of isDefault in the struct does not stand in
// for a missing key.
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

namespace {
using platform::PermissionState;
// One table serves both directions, so a state and its text cannot drift apart. A new state needs
// a row here, or it is reported as "unknown" and cannot be read back.
constexpr std::pair<PermissionState, std::string_view> kPermissionTexts[] = {
    {PermissionState::notDetermined, "not-determined"},
    {PermissionState::restricted, "restricted"},
    {PermissionState::denied, "denied"},
    {PermissionState::granted, "granted"},
};
} // namespace

// The fallback text is not in the table on purpose of the lookup below: "unknown" matches no row
// and reads back as no state.
std::string permissionStateText(PermissionState state) {
    for (const auto& [value, text] : kPermissionTexts)
        if (value == state) return std::string(text);
    return "unknown";
}

// The match is exact, capitals included: "denied" gives PermissionState::denied, "Denied" gives
// nothing.
std::optional<PermissionState> permissionStateFromText(std::string_view text) {
    for (const auto& [value, name] : kPermissionTexts)
        if (name == text) return value;
    return std::nullopt;
}

// Both fields are plain text already, so the state has to go through permissionStateText before it
// is stored in the record.
void to_json(json::Json& j, const RecorderPermissions& permissions) {
    json::put(j, "screen", permissions.screen);
    json::put(j, "microphone", permissions.microphone);
}

// Any string is accepted here; whether it names a known state shows only when
// permissionStateFromText is applied to it.
void from_json(const json::Json& j, RecorderPermissions& permissions) {
    permissions.screen = json::required<std::string>(j, "screen");
    permissions.microphone = json::required<std::string>(j, "microphone");
}

// Only the signs of the sizes are dropped, and the origin is passed on as it is: {10, 20, -30, 40}
// becomes {10, 20, 30, 40}.
ShareableRect ShareableRect::from(const Rect& rect) {
    return {rect.x, rect.y, std::abs(rect.width), std::abs(rect.height)};
}

void to_json(json::Json& j, const ShareableRect& rect) {
    json::put(j, "x", rect.x);
    json::put(j, "y", rect.y);
    json::put(j, "width", rect.width);
    json::put(j, "height", rect.height);
}

void from_json(const json::Json& j, ShareableRect& rect) {
    rect.x = json::required<double>(j, "x");
    rect.y = json::required<double>(j, "y");
    rect.width = json::required<double>(j, "width");
    rect.height = json::required<double>(j, "height");
}

// The integer width and height are sent separately from the frame, which is a nested object of
// doubles with a size of its own.
void to_json(json::Json& j, const ShareableDisplay& display) {
    json::put(j, "id", display.id);
    json::put(j, "width", display.width);
    json::put(j, "height", display.height);
    json::put(j, "frame", display.frame);
}

void from_json(const json::Json& j, ShareableDisplay& display) {
    display.id = json::required<std::uint32_t>(j, "id");
    display.width = json::required<int>(j, "width");
    display.height = json::required<int>(j, "height");
    display.frame = json::required<ShareableRect>(j, "frame");
}

void to_json(json::Json& j, const ShareableWindow& window) {
    json::put(j, "id", window.id);
    json::put(j, "title", window.title);
    json::put(j, "layer", window.layer);
    json::put(j, "onScreen", window.onScreen);
    json::put(j, "active", window.active);
    json::put(j, "frame", window.frame);
    json::put(j, "displayId", window.displayId);
    json::put(j, "appName", window.appName);
    json::put(j, "bundleIdentifier", window.bundleIdentifier);
    json::put(j, "processId", window.processId);
}

// The display id is the one optional field, so a window can be read without a display; title,
// application name and bundle identifier must be present, though nothing here demands that they
// hold text.
void from_json(const json::Json& j, ShareableWindow& window) {
    window.id = json::required<std::uint32_t>(j, "id");
    window.title = json::required<std::string>(j, "title");
    window.layer = json::required<int>(j, "layer");
    window.onScreen = json::required<bool>(j, "onScreen");
    window.active = json::required<bool>(j, "active");
    window.frame = json::required<ShareableRect>(j, "frame");
    window.displayId = json::optional<std::uint32_t>(j, "displayId");
    window.appName = json::required<std::string>(j, "appName");
    window.bundleIdentifier = json::required<std::string>(j, "bundleIdentifier");
    window.processId = json::required<std::int32_t>(j, "processId");
}

void to_json(json::Json& j, const ShareableApplication& application) {
    json::put(j, "processId", application.processId);
    json::put(j, "appName", application.appName);
    json::put(j, "bundleIdentifier", application.bundleIdentifier);
    json::put(j, "windowCount", application.windowCount);
    json::put(j, "displayIds", application.displayIds);
    json::put(j, "frame", application.frame);
}

// Here the frame is the optional field. The display ids are required as a list and taken in the
// order given: they are not sorted or stripped of duplicates on reading, so that rule rests on the
// code that fills them.
void from_json(const json::Json& j, ShareableApplication& application) {
    application.processId = json::required<std::int32_t>(j, "processId");
    application.appName = json::required<std::string>(j, "appName");
    application.bundleIdentifier = json::required<std::string>(j, "bundleIdentifier");
    application.windowCount = json::required<int>(j, "windowCount");
    application.displayIds = json::required<std::vector<std::uint32_t>>(j, "displayIds");
    application.frame = json::optional<ShareableRect>(j, "frame");
}

void to_json(json::Json& j, const ShareableSources& sources) {
    json::put(j, "displays", sources.displays);
    json::put(j, "windows", sources.windows);
    json::put(j, "applications", sources.applications);
}

// All three lists are required, so a source with no entries is still expected as an empty list.
// Elements are read by their own from_json, which means the required fields of a window hold for
// each window listed.
void from_json(const json::Json& j, ShareableSources& sources) {
    sources.displays = json::required<std::vector<ShareableDisplay>>(j, "displays");
    sources.windows = json::required<std::vector<ShareableWindow>>(j, "windows");
    sources.applications = json::required<std::vector<ShareableApplication>>(j, "applications");
}

} // namespace brimlark
