#include "WindowProperties.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace brimlark::platform {

namespace {
std::string latin1ToUtf8(const char* bytes, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string processName(std::int32_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string executablePath(std::int32_t pid) {
    char buffer[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}
} // namespace

std::optional<WindowProperties> onScreenWindowProperties(std::uint32_t windowId) {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect);
    xcb_connection_t* c = connection.get();
    if (!c || xcb_connection_has_error(c)) return std::nullopt;

    auto attributesCookie = xcb_get_window_attributes(c, windowId);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr), &std::free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;

    xcb_ewmh_connection_t ewmh;
    const bool haveEwmh = xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(c, &ewmh), nullptr) != 0;
    WindowProperties properties;

    bool haveTitle = false;
    if (haveEwmh) {
        xcb_ewmh_get_utf8_strings_reply_t name;
        if (xcb_ewmh_get_wm_name_reply(&ewmh, xcb_ewmh_get_wm_name(&ewmh, windowId), &name, nullptr)) {
            properties.title.assign(name.strings, name.strings_len);
            xcb_ewmh_get_utf8_strings_reply_wipe(&name);
            haveTitle = true;
        }
    }
    if (!haveTitle) {
        xcb_icccm_get_text_property_reply_t name;
        if (xcb_icccm_get_wm_name_reply(c, xcb_icccm_get_wm_name(c, windowId), &name, nullptr)) {
            properties.title = name.encoding == XCB_ATOM_STRING ? latin1ToUtf8(name.name, name.name_len)
                                                                 : std::string(name.name, name.name_len);
            xcb_icccm_get_text_property_reply_wipe(&name);
        }
    }

    std::uint32_t pid = 0;
    if (haveEwmh) {
        if (!xcb_ewmh_get_wm_pid_reply(&ewmh, xcb_ewmh_get_wm_pid(&ewmh, windowId), &pid, nullptr)) pid = 0;
        xcb_ewmh_connection_wipe(&ewmh);
    }
    std::string className, instanceName;
    xcb_icccm_get_wm_class_reply_t wmClass;
    if (xcb_icccm_get_wm_class_reply(c, xcb_icccm_get_wm_class(c, windowId), &wmClass, nullptr)) {
        className = wmClass.class_name ? wmClass.class_name : "";
        instanceName = wmClass.instance_name ? wmClass.instance_name : "";
        xcb_icccm_get_wm_class_reply_wipe(&wmClass);
    }

    const auto processId = static_cast<std::int32_t>(pid);
    if (processId > 0 || !className.empty() || !instanceName.empty()) {
        RunningApplication application;
        application.processId = processId;
        application.name = !className.empty() ? className : (processId > 0 ? processName(processId) : "");
        application.bundleIdentifier =
            !instanceName.empty() ? instanceName : (processId > 0 ? executablePath(processId) : "");
        properties.owningApplication = std::move(application);
    }
    return properties;
}

} // namespace brimlark::platform
