#include "GlobalInput.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Time.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace brimlark::platform {

namespace {

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

struct OpenDisplay {
    Connection connection{nullptr, &xcb_disconnect};
    xcb_window_t root = XCB_NONE;
};

// Null connection when there is no display.
OpenDisplay openDisplay() {
    int screenNumber = 0;
    OpenDisplay display;
    display.connection.reset(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(display.connection.get())) {
        display.connection.reset();
        return display;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(display.connection.get()));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        display.connection.reset();
        return display;
    }
    display.root = screens.data->root;
    return display;
}

std::optional<InputEventKind> kindOf(std::uint16_t eventType) {
    switch (eventType) {
    case XCB_INPUT_RAW_BUTTON_PRESS: return InputEventKind::buttonPress;
    case XCB_INPUT_RAW_BUTTON_RELEASE: return InputEventKind::buttonRelease;
    case XCB_INPUT_RAW_KEY_PRESS: return InputEventKind::keyPress;
    case XCB_INPUT_RAW_KEY_RELEASE: return InputEventKind::keyRelease;
    default: return std::nullopt;
    }
}

// The server's keymap and the modifier state, followed from raw key events. Touched on the
// monitor's thread only.
struct Keyboard {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{nullptr, &xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, &xkb_keymap_unref};
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state{nullptr, &xkb_state_unref};

    // False when the server has no usable XKB: key events then carry only their keycode.
    bool load(xcb_connection_t* c) {
        if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
            return false;
        const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c);
        if (device < 0) return false;
        context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (!context) return false;
        keymap.reset(xkb_x11_keymap_new_from_device(context.get(), c, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!keymap) return false;
        state.reset(xkb_x11_state_new_from_device(keymap.get(), c, device));
        return state != nullptr;
    }

    void describe(InputEvent& event) {
        if (!state) return;
        const xkb_keycode_t key = event.detail;
        const auto active = [&](const char* name) {
            return xkb_state_mod_name_is_active(state.get(), name, XKB_STATE_MODS_EFFECTIVE) > 0;
        };
        if (active(XKB_MOD_NAME_SHIFT)) event.modifiers |= KeyModifier::shift;
        if (active(XKB_MOD_NAME_CTRL)) event.modifiers |= KeyModifier::control;
        if (active(XKB_MOD_NAME_ALT)) event.modifiers |= KeyModifier::alt;
        if (active(XKB_MOD_NAME_LOGO)) event.modifiers |= KeyModifier::super;
        const xkb_keysym_t* syms = nullptr;
        const xkb_layout_index_t layout = xkb_state_key_get_layout(state.get(), key);
        if (layout != XKB_LAYOUT_INVALID &&
            xkb_keymap_key_get_syms_by_level(keymap.get(), key, layout, 0, &syms) == 1) {
            event.keysym = syms[0];
            char utf8[16] = {};
            if (xkb_keysym_to_utf8(syms[0], utf8, sizeof utf8) > 0) event.text = utf8;
        }
    }

    void update(const InputEvent& event) {
        if (state)
            xkb_state_update_key(state.get(), event.detail,
                                 event.kind == InputEventKind::keyPress ? XKB_KEY_DOWN : XKB_KEY_UP);
    }
};

} // namespace

struct GlobalInputMonitor::Impl {
    OpenDisplay display;
    std::uint8_t xinputOpcode = 0;
    int wakeFd = -1;
    Handler handler;
    Keyboard keyboard;
    std::thread thread;

    ~Impl() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void read() {
        const int xfd = xcb_get_file_descriptor(display.connection.get());
        for (;;) {
            // Drain what xcb already buffered before sleeping on the socket.
            while (xcb_generic_event_t* event = xcb_poll_for_event(display.connection.get())) {
                deliver(event);
                std::free(event);
            }
            if (xcb_connection_has_error(display.connection.get())) return;
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
        }
    }

    void deliver(xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC) return;
        auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if (generic->extension != xinputOpcode) return;
        const auto kind = kindOf(generic->event_type);
        if (!kind) return;
        // Button and key raw events share their layout up to `detail`.
        auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
        InputEvent input{*kind, raw->detail, monotonicNanoseconds()};
        if (*kind == InputEventKind::keyPress || *kind == InputEventKind::keyRelease) {
            if (*kind == InputEventKind::keyPress) keyboard.describe(input);
            keyboard.update(input);
        }
        handler(input);
    }
};

GlobalInputMonitor::GlobalInputMonitor(InputEventTypes types, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->display = openDisplay();
    xcb_connection_t* c = impl_->display.connection.get();
    if (!c) throw Error(kInputErrorDomain, 1, "Could not open the X display to watch the mouse and keyboard.");

    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&std::free)> version(
        extension && extension->present
            ? xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)
            : nullptr,
        &std::free);
    // Raw events reach a root-window client from XInput 2.1 on.
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1))
        throw Error(kInputErrorDomain, 2, "The X server has no XInput 2.1, so global mouse and key events cannot be watched.");
    impl_->xinputOpcode = extension->major_opcode;

    std::uint32_t mask = 0;
    if (contains(types, InputEventTypes::buttons))
        mask |= XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
    if (contains(types, InputEventTypes::keys))
        mask |= XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, impl_->display.root, 1, &selection.head)),
        &std::free);
    if (error) throw Error(kInputErrorDomain, 3, "The X server refused to report global mouse and key events.");

    if (contains(types, InputEventTypes::keys)) impl_->keyboard.load(c);

    impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->wakeFd < 0) throw Error::fromErrno(errno, "eventfd");
    impl_->thread = std::thread([impl = impl_.get()] { impl->read(); });
}

GlobalInputMonitor::~GlobalInputMonitor() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(impl_->wakeFd, &one, sizeof one);
    if (impl_->thread.joinable()) impl_->thread.join();
}

struct PointerLocator::Impl {
    OpenDisplay display = openDisplay();
};

PointerLocator::PointerLocator() : impl_(std::make_unique<Impl>()) {}
PointerLocator::~PointerLocator() = default;

std::optional<Point> PointerLocator::position() {
    xcb_connection_t* c = impl_->display.connection.get();
    if (!c || xcb_connection_has_error(c)) return std::nullopt;
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, impl_->display.root), nullptr), &std::free);
    if (!reply) return std::nullopt;
    return Point{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
}

} // namespace brimlark::platform
