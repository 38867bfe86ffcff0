/*
 * Answers permission queries by trying the resource itself and turning the outcome into a state
 * and a message. A call to systemPermissions().status() first looks for an environment override;
 * only without one does it run the probe for that kind, and request() takes the same path. Screen,
 * accessibility and input monitoring all rest on the X display probe, while microphone and camera
 * have their own. No result is kept between calls, so a changed system shows up on the next query.
 */
#include "Permissions.h"

#include "platform/audio/AudioDevices.h"
#include "platform/camera/Camera.h"
#include "platform/foundation/Error.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>

namespace brimlark::platform {

namespace {

constexpr const char* kWaylandOnly =
    "This is a Wayland session without an X display; Brimlark records through X11. "
    "Log in to an X11 session (or start Brimlark with DISPLAY set to an X server) and try again.";

// Leaves detail empty, as PermissionStatus promises for a granted state.
PermissionStatus granted() { return {PermissionState::granted, {}}; }

// An unset or empty variable means no override, so the real probe runs. The match is exact and
// case-sensitive: "denied" forces a state, while "Denied" throws rather than quietly falling back
// to the probe.
std::optional<PermissionState> overrideFor(PermissionKind kind) {
    const std::string variable = permissionOverrideVariable(kind);
    const char* value = std::getenv(variable.c_str());
    if (!value || !*value) return std::nullopt;
    const std::string text = value;
    if (text == "granted") return PermissionState::granted;
    if (text == "denied") return PermissionState::denied;
    if (text == "notDetermined") return PermissionState::notDetermined;
    if (text == "restricted") return PermissionState::restricted;
    throw Error(kPermissionsErrorDomain, 1,
                variable + " must be granted, denied, notDetermined or restricted, not \"" + text + "\".");
}

// The display opens, and its root window's pixels can be read.
PermissionStatus screenStatus() {
    int screenNumber = 0;
    // xcb_connect returns a connection object even when it fails, so failure is asked for
    // separately and the object still has to be disconnected. The unique_ptr does that on every
    // return below.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, &screenNumber),
                                                                             xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // The Wayland advice fits only when DISPLAY is unset or empty. With DISPLAY set, the
        // message below names the display that failed instead.
        if ((!display || !*display) && wayland && *wayland) return {PermissionState::denied, kWaylandOnly};
        return {PermissionState::denied, std::string("Could not open the X display \"") + (display ? display : "") +
                                             "\". Start Brimlark inside an X11 session."};
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // Walks to the screen the display string chose: for screen 1 of 2, rem goes from 2 to 1 and
    // data points at the second. A number past the end stops with rem at 0, which the next line
    // turns into a denial.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return {PermissionState::denied, "The X display has no screen to record."};
    xcb_generic_error_t* error = nullptr;
    // Reads one pixel at the root window's top left corner, in all planes. That is enough to make
    // the server apply its access check without copying a whole screen.
    auto* image = xcb_get_image_reply(connection.get(),
                                      xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screens.data->root, 0,
                                                    0, 1, 1, ~0u),
                                      &error);
    // Only the error matters here. The reply is null when the request fails, and free accepts
    // null; both blocks belong to the caller.
    std::free(image);
    if (error) {
        std::free(error);
        return {PermissionState::denied,
                "The X server does not let Brimlark read the screen; check the X server's access controls."};
    }
    return granted();
}

PermissionStatus desktopInputStatus() {
    PermissionStatus screen = screenStatus();
    if (screen.state == PermissionState::granted) return screen;
    // Keyboard and mouse monitoring use the same X connection as the screen.
    return {PermissionState::denied, screen.detail};
}

PermissionStatus microphoneStatus() {
    if (audioServerAnswers(std::chrono::seconds(3))) return granted();
    return {PermissionState::denied,
            "The sound server (PulseAudio) is not reachable. Start PulseAudio or PipeWire's PulseAudio service."};
}

// Any capture device opens: granted; a device refuses us: denied (the user
// is not in the "video" group); no usable device at all: nothing to decide yet.
// Synthetic cameras always open.
PermissionStatus cameraStatus() {
    if (syntheticCamerasSelected())
        return listCameras().empty() ? PermissionStatus{PermissionState::notDetermined, "No camera is connected."}
                                     : granted();
    // Remembered rather than returned at once, because a later device may still open and that
    // outranks a refusal.
    bool refused = false;
    std::error_code error;
    // With the error code given, a /dev that cannot be opened yields an empty loop instead of an
    // exception, and the result is notDetermined.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        // rfind with position 0 tests the prefix only: "video0" passes, "myvideo" does not.
        if (entry.path().filename().string().rfind("video", 0) != 0) continue;
        int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return granted();
        }
        // Other failures, such as a node with no device behind it, say nothing about access and
        // are passed over.
        if (errno == EACCES || errno == EPERM) refused = true;
    }
    if (refused)
        return {PermissionState::denied,
                "The camera devices (/dev/video*) cannot be opened; add your user to the \"video\" group."};
    return {PermissionState::notDetermined, "No camera is connected."};
}

class SystemPermissions final : public PermissionProvider {
public:
    PermissionStatus status(PermissionKind kind) override {
        // An override decides before any probe, so a forced state needs no display, sound server
        // or camera. An unreadable one throws from here, through request() as well.
        if (auto forced = overrideFor(kind)) {
            if (*forced == PermissionState::granted) return granted();
            return {*forced, "Forced by " + permissionOverrideVariable(kind) + "."};
        }
        switch (kind) {
        case PermissionKind::screenRecording: return screenStatus();
        case PermissionKind::microphone: return microphoneStatus();
        case PermissionKind::camera: return cameraStatus();
        case PermissionKind::accessibility:
        case PermissionKind::inputMonitoring: return desktopInputStatus();
        }
        // Each enumerator returns above, so this is reached only by a value cast from outside the
        // enum.
        return {PermissionState::denied, "Unknown permission."};
    }

    // Nothing on Linux asks the user: access is what the system already allows.
    PermissionStatus request(PermissionKind kind) override { return status(kind); }
};

} // namespace

// A new PermissionKind needs a case here and in SystemPermissions::status; without one here it
// would share the UNKNOWN variable.
std::string permissionOverrideVariable(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::screenRecording: return "BRIMLARK_PERMISSION_SCREEN";
    case PermissionKind::microphone: return "BRIMLARK_PERMISSION_MICROPHONE";
    case PermissionKind::camera: return "BRIMLARK_PERMISSION_CAMERA";
    case PermissionKind::accessibility: return "BRIMLARK_PERMISSION_ACCESSIBILITY";
    case PermissionKind::inputMonitoring: return "BRIMLARK_PERMISSION_INPUT_MONITORING";
    }
    return "BRIMLARK_PERMISSION_UNKNOWN";
}

// Built on the first call and shared by all callers; the language makes that first construction
// thread-safe. The provider has no fields, so sharing it shares no state.
PermissionProvider& systemPermissions() {
    static SystemPermissions provider;
    return provider;
}

} // namespace brimlark::platform
