#include "GlobalInput.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Time.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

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

} // namespace

struct GlobalInputMonitor::Impl {
    OpenDisplay display;
    std::uint8_t xinputOpcode = 0;
    int wakeFd = -1;
    Handler handler;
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
        handler(InputEvent{*kind, raw->detail, monotonicNanoseconds()});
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
