#pragma once
// What the system lets this program do. Linux has no prompts to show: each state
// is found out by trying (the X display, the sound server, the camera device).
// BRIMLARK_PERMISSION_<KIND> (SCREEN, MICROPHONE, CAMERA, ACCESSIBILITY,
// INPUT_MONITORING) = granted | denied | notDetermined | restricted forces a
// state, for tests and demos.

#include <string>

namespace brimlark::platform {

inline constexpr const char* kPermissionsErrorDomain = "Brimlark.Permissions";

enum class PermissionKind { screenRecording, microphone, camera, accessibility, inputMonitoring };
enum class PermissionState { notDetermined, restricted, denied, granted };

struct PermissionStatus {
    PermissionState state = PermissionState::notDetermined;
    std::string detail;  // why it is not granted, and what to do; empty when granted
};

class PermissionProvider {
public:
    virtual ~PermissionProvider() = default;
    // Never prompts.
    virtual PermissionStatus status(PermissionKind kind) = 0;
    // Asks for access where the system can ask, then returns the state found.
    virtual PermissionStatus request(PermissionKind kind) = 0;
};

// The real answers, with the environment override applied. Throws
// brimlark::Error (kPermissionsErrorDomain) for an override it cannot read.
PermissionProvider& systemPermissions();

// The override's variable name for a kind ("BRIMLARK_PERMISSION_SCREEN" …).
std::string permissionOverrideVariable(PermissionKind kind);

} // namespace brimlark::platform
