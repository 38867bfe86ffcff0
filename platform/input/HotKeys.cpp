/*
 * Grabs keys on the X root window and hands each press to the handler registered for that key and
 * modifier combination. A grab resolves the keysym to a keycode, asks the server for the key under
 * four lock states and records the owner only once all four are granted. A separate thread reads
 * the events, clears the lock bits from each press and looks up the same combination. The
 * dispatcher's own mutex serialises grabbing and ungrabbing, server requests included, while the
 * inner mutex covers just the maps, so the reading thread waits only for short map work. Where
 * both are needed, the outer one is taken first.
 */
#include "HotKeys.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <thread>
#include <utility>

namespace brimlark::platform {

namespace {

constexpr std::uint32_t kNumLockKeysym = 0xff7f;
constexpr std::uint16_t kCapsLockMask = XCB_MOD_MASK_LOCK;

// xcb replies and errors are malloc'd and belong to the caller, hence free as the deleter. A null
// reply may be wrapped too, as unique_ptr then skips the deleter.
template <class T>
std::unique_ptr<T, decltype(&std::free)> owned(T* reply) {
    return {reply, &std::free};
}

// The key of the owners map, ordered by keycode and then modifiers. The modifiers must not include
// the Caps Lock or Num Lock bits, because deliver() looks presses up with those cleared.
struct Combination {
    xcb_keycode_t keycode = 0;
    std::uint16_t modifiers = 0;
    auto operator<=>(const Combination&) const = default;
};

struct Registration {
    Combination combination;
    HotKeyDispatcher::Handler handler;
};

} // namespace

struct HotKeyDispatcher::Impl {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    // Mod2 stands when no key carries Num Lock or that key is mapped to no modifier. Set in open()
    // before the thread starts and not changed afterwards, so it is read without the mutex.
    std::uint16_t numLockMask = XCB_MOD_MASK_2;
    int wakeFd = -1;
    std::thread thread;

    std::mutex mutex;  // guards the maps; the reading thread takes it for each press
    // Counts up from 1 and is never set back, so 0 is not handed out as an id.
    std::uint64_t nextID = 1;
    std::map<std::uint64_t, Registration> registrations;
    // The reverse index of registrations, from combination to id. Both maps change under one lock,
    // which is why deliver() can use at() on the id it finds here.
    std::map<Combination, std::uint64_t> owners;

    // The order matters: the thread polls wakeFd and reads the connection, so it is woken and
    // joined before either is closed. Closing the connection also makes the server drop the grabs
    // still held. After a failed open() there is no thread to join, and only what was opened is
    // released.
    ~Impl() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
            thread.join();
        }
        if (wakeFd >= 0) ::close(wakeFd);
        if (connection) xcb_disconnect(connection);
    }

    bool open() {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for; the destructor disconnects that object as well.
        if (xcb_connection_has_error(connection)) return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // Steps to the screen that the display name selected, since each screen has a root window
        // of its own.
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        if (!screens.rem) return false;
        root = screens.data->root;
        if (auto numLock = keycodeFor(kNumLockKeysym)) numLockMask = modifierMaskOf(*numLock).value_or(numLockMask);
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0) return false;
        // Started last, because read() uses the connection and wakeFd and deliver() uses the
        // root's lock mask.
        thread = std::thread([this] { read(); });
        return true;
    }

    // The first key whose mapping carries the keysym in any column.
    std::optional<xcb_keycode_t> keycodeFor(std::uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        // Both ends are valid keycodes, hence the plus one: 8 to 255 gives 248 keys.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto reply = owned(xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<std::uint8_t>(count)),
            nullptr));
        if (!reply || reply->keysyms_per_keycode == 0) return std::nullopt;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
        const int perKey = reply->keysyms_per_keycode;
        // Columns form the outer loop, so a key carrying the keysym unshifted wins over a
        // lower-numbered key that has it only in a later column. With four keysyms per key, key
        // index 2 in column 1 is entry 9.
        for (int column = 0; column < perKey; ++column)
            for (int key = 0; key < count; ++key)
                if (keysyms[key * perKey + column] == keysym)
                    return static_cast<xcb_keycode_t>(setup->min_keycode + key);
        return std::nullopt;
    }

    // Which of the eight modifiers the key is mapped to (Num Lock is usually Mod2).
    std::optional<std::uint16_t> modifierMaskOf(xcb_keycode_t keycode) {
        auto reply = owned(xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
        if (!reply) return std::nullopt;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
        const int perModifier = reply->keycodes_per_modifier;
        // The reply is eight rows of perModifier keycodes, in the bit order of the modifier masks:
        // a key found in row 4 gives 1 << 4 = 16, which is Mod2.
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < perModifier; ++i)
                if (codes[modifier * perModifier + i] == keycode) return static_cast<std::uint16_t>(1u << modifier);
        return std::nullopt;
    }

    // A key grab matches the modifier state exactly, so each lock state needs its own grab.
    // Control+Shift is 5; with Num Lock on Mod2 the variants are 5, 7, 21 and 23.
    std::array<std::uint16_t, 4> variants(std::uint16_t modifiers) const {
        return {modifiers, static_cast<std::uint16_t>(modifiers | kCapsLockMask),
                static_cast<std::uint16_t>(modifiers | numLockMask),
                static_cast<std::uint16_t>(modifiers | kCapsLockMask | numLockMask)};
    }

    // Also serves as the rollback of a partly refused grab: ungrabbing affects this client's grabs
    // only. The flush is needed because the requests would otherwise wait in the output buffer.
    void ungrabKey(const Combination& combination) {
        for (std::uint16_t modifiers : variants(combination.modifiers))
            xcb_ungrab_key(connection, combination.keycode, root, modifiers);
        xcb_flush(connection);
    }

    // All four variants or none: a key held by another client answers BadAccess.
    bool grabKey(const Combination& combination) {
        // All four requests go out before the first answer is awaited. The asynchronous modes keep
        // the keyboard from freezing at a press until the client allows further events.
        std::array<xcb_void_cookie_t, 4> cookies{};
        const auto all = variants(combination.modifiers);
        for (std::size_t i = 0; i < all.size(); ++i)
            cookies[i] = xcb_grab_key_checked(connection, 1, root, all[i], combination.keycode, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC);
        bool granted = true;
        for (const auto& cookie : cookies)
            if (auto error = owned(xcb_request_check(connection, cookie))) granted = false;
        if (!granted) ungrabKey(combination);
        return granted;
    }

    void read() {
        const int xfd = xcb_get_file_descriptor(connection);
        for (;;) {
            // xcb may have queued events while it read replies for another thread, and poll() on
            // the socket does not report those, so the queue is emptied before sleeping.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                // The top bit marks events sent by another client; masking it off leaves the event
                // type.
                if ((event->response_type & 0x7f) == XCB_KEY_PRESS) deliver(reinterpret_cast<xcb_key_press_event_t*>(event));
                std::free(event);
            }
            if (xcb_connection_has_error(connection)) return;
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Only the destructor writes to wakeFd. Its counter is not read back, since the thread
            // ends here.
            if (fds[1].revents) return;
        }
    }

    // Control+Shift pressed with Num Lock on and the left button held arrives as state 277: the
    // mask 0xff removes the button's 256, leaving 21, and clearing Num Lock's 16 gives 5, the
    // registered value.
    void deliver(const xcb_key_press_event_t* press) {
        // Lock keys and pointer buttons held down do not change which hot key this is.
        const auto modifiers = static_cast<std::uint16_t>(press->state & 0xff & ~(kCapsLockMask | numLockMask));
        Handler handler;
        std::uint64_t id = 0;
        {
            std::lock_guard lock(mutex);
            const auto owner = owners.find(Combination{press->detail, modifiers});
            if (owner == owners.end()) return;
            id = owner->second;
            // The handler is copied so that an ungrab() on another thread can erase the
            // registration while the copy runs. It is called after the lock is released, so it may
            // itself grab or ungrab without blocking on this mutex.
            handler = registrations.at(id).handler;
        }
        if (handler) handler(id);
    }
};

HotKeyDispatcher& HotKeyDispatcher::shared() {
    static HotKeyDispatcher dispatcher;
    return dispatcher;
}

HotKeyDispatcher::HotKeyDispatcher() = default;
HotKeyDispatcher::~HotKeyDispatcher() = default;

std::optional<std::uint64_t> HotKeyDispatcher::grab(std::uint32_t keysym, std::uint16_t modifiers, Handler handler) {
    std::lock_guard outer(mutex_);
    if (!impl_) {
        // Kept local until open() succeeds, so a failed attempt is cleaned up and the next grab
        // tries again.
        auto impl = std::make_unique<Impl>();
        if (!impl->open()) return std::nullopt;
        impl_ = std::move(impl);
    }
    const auto keycode = impl_->keycodeFor(keysym);
    if (!keycode) return std::nullopt;
    const Combination combination{*keycode, modifiers};
    {
        // The outer mutex stays held from this check to the insertion below, so no other grab can
        // take the combination in between.
        std::lock_guard lock(impl_->mutex);
        // Grabbing again on our own connection would succeed and silently share the key.
        if (impl_->owners.count(combination)) return std::nullopt;
    }
    if (!impl_->grabKey(combination)) return std::nullopt;
    // A press that arrives after the server grants the key but before this point finds no owner
    // and is dropped.
    std::lock_guard lock(impl_->mutex);
    const std::uint64_t id = impl_->nextID++;
    impl_->registrations[id] = Registration{combination, std::move(handler)};
    impl_->owners[combination] = id;
    return id;
}

void HotKeyDispatcher::ungrab(std::uint64_t grabID) {
    std::lock_guard outer(mutex_);
    if (!impl_) return;
    Combination combination;
    {
        std::lock_guard lock(impl_->mutex);
        const auto registration = impl_->registrations.find(grabID);
        if (registration == impl_->registrations.end()) return;
        // Copied out because erasing the registration destroys it, and the server still has to be
        // told. Presses read from then on find no owner.
        combination = registration->second.combination;
        impl_->registrations.erase(registration);
        impl_->owners.erase(combination);
    }
    impl_->ungrabKey(combination);
}

} // namespace brimlark::platform
