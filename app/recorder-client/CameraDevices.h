#pragma once
// The cameras the application offers, and a stored camera id turned back into
// a camera. "default" (or no id) means the first camera that is not a phone
// lent as a webcam.

#include "platform/camera/Camera.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace brimlark::CameraDevices {

// The kinds listed, in this order of preference within the system's list.
inline constexpr std::array<platform::CameraKind, 4> discoveryTypes = {
    platform::CameraKind::builtIn, platform::CameraKind::external, platform::CameraKind::continuity,
    platform::CameraKind::deskView};

bool isContinuity(const platform::CameraDevice& device);

// The listed cameras of the discovery types, in the system's order.
std::vector<platform::CameraDevice> discovered();

// The camera for a stored id: the one with exactly that id (none when it is
// gone: no fall-back to another); for no id, "" or "default", the first that
// is not a Continuity or desk-view camera.
std::optional<platform::CameraDevice> resolve(const std::optional<std::string>& selectedID);
std::optional<platform::CameraDevice> resolve(const std::optional<std::string>& selectedID,
                                              const std::vector<platform::CameraDevice>& listed);

} // namespace brimlark::CameraDevices
