#include "ScreenCapture.h"

#include "CaptureTicks.h"
#include "SharedMemoryPictures.h"

#include "platform/display/CaptureExclusionProperty.h"
#include "platform/display/X11Displays.h"
#include "platform/display/X11WindowOwner.h"
#include "platform/display/XDeadline.h"
#include "platform/foundation/Continuation.h"
#include "platform/foundation/Time.h"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace brimlark::platform {

namespace {

constexpr const char* kDomain = "Brimlark.Capture";

Error captureError(const std::string& message) { return Error(kDomain, 1, message); }

template <class T>
struct Reply {
    T* p = nullptr;
    explicit Reply(T* r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

} // namespace

struct ScreenCapture::Impl {
    ScreenCaptureOptions options;
    FrameHandler onFrame;
    StopHandler onStop;
    PauseHandler onPause;

    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    std::shared_ptr<ShmPool> pool;
    bool haveXFixes = false;

    // The root window as it is now: the screen's size changes with its configuration
    // (a display plugged in or out, a new resolution), which RandR announces on this
    // connection and each tick looks for.
    Rect root;
    std::uint8_t randrFirstEvent = 0;  // 0: no RandR, the screen never changes
    bool screenChanged = false;

    // Composing (area kind): the frame is drawn from the top-level windows'
    // own pictures whenever one of them is left out or only one process shows.
    bool canCompose = false;
    xcb_render_pictformat_t rootFormat = 0;
    xcb_pixmap_t composePixmap = 0;
    xcb_render_picture_t composePicture = 0;
    std::map<xcb_visualid_t, xcb_render_pictformat_t> visualFormats;
    // What a composed picture starts from: the root window's background (see
    // prepareBackground); black when there is none to be had.
    xcb_window_t backgroundWindow = XCB_WINDOW_NONE;
    xcb_pixmap_t backgroundWindowPixmap = XCB_PIXMAP_NONE;  // named from backgroundWindow, ours to free
    xcb_render_picture_t backgroundPicture = XCB_RENDER_PICTURE_NONE;
    std::int16_t backgroundX = 0, backgroundY = 0;  // the area's top left in backgroundPicture

    // What the capture knows of the viewable top-level windows. It is worked
    // out again when the root's children change (their map, unmap, reparent
    // and destroy events arrive on this connection) and once a second, for a
    // mark set on a window that is already shown; between those a frame costs
    // no extra round trip.
    struct TopLevel {
        bool excluded = false;                  // marked, or named by excludedWindowIds
        std::optional<std::int32_t> processId;  // asked for only with onlyProcessId
    };
    std::map<xcb_window_t, TopLevel> topLevels;
    bool topLevelsStale = true;
    int ticksSinceRefresh = 0;
    xcb_atom_t exclusionAtom = XCB_ATOM_NONE;
    std::optional<x11::WindowOwnerLookup> owners;

    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<std::int64_t> stoppedAt{0};  // when stop() came, on the monotonic clock; 0 before
    // A round trip the server did not answer within kXServerDeadline: the
    // connection is no longer usable and the capture ends with xServerTimedOut().
    bool unanswered = false;
    std::mutex endMutex;
    std::condition_variable endedChanged;
    bool ended = false;  // endMutex: the thread has left run()
    mutable std::mutex statsMutex;
    Statistics stats;

    ~Impl() { closeConnection(); }

    void closeConnection() {
        if (!conn) return;
        xcb_disconnect(conn);
        conn = nullptr;
    }

    void countDropped(std::int64_t n, bool inPause = false) {
        std::lock_guard g(statsMutex);
        stats.framesDropped += n;
        if (inPause) stats.framesMissedInPauses += n;
    }

    // --- round trips with a deadline -------------------------------------------------------

    // The reply to request `sequence`, or nullptr for an X error, a broken
    // connection, a stop while waiting, or a server that did not answer within
    // kXServerDeadline (then `unanswered` is set). Waits in short slices so a
    // stop never waits for the server.
    template <class T>
    T* roundTrip(unsigned int sequence) {
        if (unanswered) return nullptr;
        const auto end = std::chrono::steady_clock::now() + kXServerDeadline;
        for (;;) {
            bool timedOut = false;
            void* reply = waitForXReply(conn, sequence, std::chrono::milliseconds(100), &timedOut);
            if (!timedOut) return static_cast<T*>(reply);
            if (stopping) return nullptr;
            if (std::chrono::steady_clock::now() >= end) {
                unanswered = true;
                return nullptr;
            }
        }
    }

    // A checked request's error, or nullptr; a round trip after it shows the
    // server has handled it, so reading the check then never blocks.
    xcb_generic_error_t* checkWithin(xcb_void_cookie_t cookie) {
        std::free(roundTrip<xcb_get_input_focus_reply_t>(xcb_get_input_focus(conn).sequence));
        if (unanswered || stopping) {
            xcb_discard_reply(conn, cookie.sequence);
            return nullptr;
        }
        return xcb_request_check(conn, cookie);
    }

    void throwIfUnanswered() const {
        if (unanswered) throw xServerTimedOut();
    }

    // --- set-up --------------------------------------------------------------------------

    void open() {
        // Connecting is a round trip too; a connection made after the deadline is closed again.
        using Connection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;
        const std::optional<std::string> displayName = options.displayName;
        auto connected = withXDeadline([displayName] {
            int number = 0;
            Connection made(xcb_connect(displayName ? displayName->c_str() : nullptr, &number), &xcb_disconnect);
            return std::make_pair(std::move(made), number);
        });
        conn = connected.first.release();
        const int screenNumber = connected.second;
        if (!conn || xcb_connection_has_error(conn)) {
            closeConnection();
            throw captureError("Could not open the X display" +
                               (options.displayName ? " \"" + *options.displayName + "\"" : std::string()) +
                               ". Screen recording needs an X11 session (DISPLAY).");
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        screen = it.data;
        if (!screen) throw captureError("The X display has no screen.");
        if (screen->root_depth != 24 && screen->root_depth != 32)
            throw captureError("Screen recording needs a 24-bit display (this one has " +
                               std::to_string(screen->root_depth) + " bits).");

        Reply<xcb_shm_query_version_reply_t> shm(
            roundTrip<xcb_shm_query_version_reply_t>(xcb_shm_query_version(conn).sequence));
        throwIfUnanswered();
        if (!shm) throw captureError("The X server does not offer shared memory (MIT-SHM), which screen recording needs.");

        if (options.showsCursor) {
            Reply<xcb_xfixes_query_version_reply_t> xfixes(
                roundTrip<xcb_xfixes_query_version_reply_t>(xcb_xfixes_query_version(conn, 4, 0).sequence));
            haveXFixes = static_cast<bool>(xfixes);
        }

        Reply<xcb_composite_query_version_reply_t> composite(
            roundTrip<xcb_composite_query_version_reply_t>(xcb_composite_query_version(conn, 0, 4).sequence));
        throwIfUnanswered();
        if (!composite && (options.kind == ScreenCaptureOptions::Kind::window || mustCompose()))
            throw captureError("The X server does not offer Composite, which window recording needs.");
        canCompose = composite && options.kind == ScreenCaptureOptions::Kind::area;

        root = {0, 0, static_cast<double>(screen->width_in_pixels), static_cast<double>(screen->height_in_pixels)};
        // A request to an extension the server lacks would break the connection: look first.
        const xcb_query_extension_reply_t* randrExtension = xcb_get_extension_data(conn, &xcb_randr_id);
        Reply<xcb_randr_query_version_reply_t> randr(
            randrExtension && randrExtension->present
                ? roundTrip<xcb_randr_query_version_reply_t>(xcb_randr_query_version(conn, 1, 2).sequence)
                : nullptr);
        throwIfUnanswered();
        if (randr) {
            randrFirstEvent = randrExtension->first_event;
            xcb_randr_select_input(conn, screen->root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
    }

    // Without Composite an area is still recorded, only no window can be left out.
    bool mustCompose() const {
        return options.kind == ScreenCaptureOptions::Kind::area &&
               (!options.excludedWindowIds.empty() || options.onlyProcessId);
    }

    // The biggest picture this capture can produce, in bytes.
    size_t bufferBytes() {
        std::int64_t w = screen->width_in_pixels, h = screen->height_in_pixels;
        if (options.kind == ScreenCaptureOptions::Kind::area) {
            w = static_cast<std::int64_t>(options.area.width);
            h = static_cast<std::int64_t>(options.area.height);
        } else {
            Reply<xcb_get_geometry_reply_t> g(
                roundTrip<xcb_get_geometry_reply_t>(xcb_get_geometry(conn, options.windowId).sequence));
            throwIfUnanswered();
            if (!g) throw captureError("The selected window is no longer available.");
            w = std::max<std::int64_t>(w, g->width + 2 * g->border_width);
            h = std::max<std::int64_t>(h, g->height + 2 * g->border_width);
        }
        return static_cast<size_t>(w * h * 4);
    }

    // New buffers for the biggest picture now; frames still travelling keep the old ones.
    void makePool() {
        if (pool)
            for (const auto& b : pool->buffers) xcb_shm_detach(conn, b->segment);
        pool = std::make_shared<ShmPool>();
        const size_t bytes = bufferBytes();
        for (int i = 0; i < std::max(1, options.queueDepth); ++i) {
            auto b = std::make_unique<ShmBuffer>();
            b->size = bytes;
            b->shmid = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (b->shmid < 0) throw Error::fromErrno(errno, "Could not allocate capture memory");
            void* address = ::shmat(b->shmid, nullptr, 0);
            if (address == reinterpret_cast<void*>(-1)) {
                ::shmctl(b->shmid, IPC_RMID, nullptr);
                throw Error::fromErrno(errno, "Could not map capture memory");
            }
            b->address = static_cast<std::uint8_t*>(address);
            // Touch every page now: first-touch faults during the first frames would cost them.
            std::memset(b->address, 0, bytes);
            b->segment = xcb_generate_id(conn);
            xcb_generic_error_t* error = checkWithin(xcb_shm_attach_checked(conn, b->segment, b->shmid, 0));
            // Marked for removal now: it goes away with the last of us and the server.
            ::shmctl(b->shmid, IPC_RMID, nullptr);
            throwIfUnanswered();
            if (error) {
                std::free(error);
                throw captureError("The X server cannot share memory with the recorder (is it on another machine?).");
            }
            pool->buffers.push_back(std::move(b));
        }
    }

    void prepareWindow() {
        xcb_generic_error_t* error =
            checkWithin(xcb_composite_redirect_window_checked(conn, options.windowId, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
        throwIfUnanswered();
        if (error) {
            const bool gone = error->error_code == XCB_WINDOW;
            std::free(error);
            // Another client may already redirect it manually (a compositing window
            // manager); its pixmap can still be named.
            if (gone) throw captureError("The selected window is no longer available.");
        }
    }

    void prepareCompose() {
        Reply<xcb_render_query_pict_formats_reply_t> formats(
            roundTrip<xcb_render_query_pict_formats_reply_t>(xcb_render_query_pict_formats(conn).sequence));
        throwIfUnanswered();
        if (!formats) {
            if (mustCompose()) throw captureError("The X server does not offer RENDER, which leaving windows out needs.");
            canCompose = false;
            return;
        }
        // Every top-level window keeps its own picture from the start, so one that
        // is covered by a window left out later still has its own pixels; the
        // server draws the screen as before.
        std::free(checkWithin(
            xcb_composite_redirect_subwindows_checked(conn, screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
        throwIfUnanswered();
        const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn, screen->root, XCB_CW_EVENT_MASK, &events);
        exclusionAtom = x11::internAtom(conn, kCaptureExclusionProperty);
        throwIfUnanswered();
        if (options.onlyProcessId) owners.emplace(conn);
        for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.p); s.rem; xcb_render_pictscreen_next(&s))
            for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
                for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
                    visualFormats[v.data->visual] = v.data->format;
        const auto format = visualFormats.find(screen->root_visual);
        if (format == visualFormats.end()) throw captureError("The display's visual has no RENDER format.");
        rootFormat = format->second;
        prepareComposeArea();
    }

    // What composing draws into and starts from, at the area's size and place.
    void prepareComposeArea() {
        composePixmap = xcb_generate_id(conn);
        xcb_create_pixmap(conn, screen->root_depth, composePixmap, screen->root,
                          static_cast<std::uint16_t>(options.area.width), static_cast<std::uint16_t>(options.area.height));
        composePicture = xcb_generate_id(conn);
        xcb_render_create_picture(conn, composePicture, composePixmap, rootFormat, 0, nullptr);
        prepareBackground();
    }

    void releaseComposeArea() {
        xcb_render_free_picture(conn, composePicture);
        xcb_free_pixmap(conn, composePixmap);
        if (backgroundPicture != XCB_RENDER_PICTURE_NONE) xcb_render_free_picture(conn, backgroundPicture);
        if (backgroundWindowPixmap != XCB_PIXMAP_NONE) xcb_free_pixmap(conn, backgroundWindowPixmap);
        if (backgroundWindow != XCB_WINDOW_NONE) xcb_destroy_window(conn, backgroundWindow);
        backgroundPicture = XCB_RENDER_PICTURE_NONE;
        backgroundWindowPixmap = XCB_PIXMAP_NONE;
        backgroundWindow = XCB_WINDOW_NONE;
        backgroundX = backgroundY = 0;
    }

    // No request reads a window's background, and under the windows the screen no
    // longer holds the root's. So a window of ours with a ParentRelative background
    // lies over the area at the bottom of the stack, and the server paints into it
    // exactly what the root shows there (a tile, a colour). It is redirected by
    // hand, so the server never draws it on the screen and it hides nothing, and
    // it takes no input. A root whose background is None gives it the screen's
    // pixels under the area at the moment it is mapped.
    // A compositing manager already redirects every top-level window by hand and
    // draws the desktop itself, commonly from the pixmap the wallpaper setter named
    // on the root: then that pixmap is the background; failing both, black.
    void prepareBackground() {
        // Without SHAPE the stand-in would take the clicks meant for the desktop.
        const xcb_query_extension_reply_t* shape = xcb_get_extension_data(conn, &xcb_shape_id);
        if (!shape || !shape->present) {
            backgroundFromRootProperty();
            return;
        }
        const auto x = static_cast<std::int16_t>(options.area.x), y = static_cast<std::int16_t>(options.area.y);
        const auto w = static_cast<std::uint16_t>(options.area.width), h = static_cast<std::uint16_t>(options.area.height);
        const xcb_window_t window = xcb_generate_id(conn);
        const std::uint32_t attributes[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1 /* override-redirect */};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, attributes);
        xcb_shape_rectangles(conn, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0,
                             nullptr);
        xcb_generic_error_t* refused =
            checkWithin(xcb_composite_redirect_window_checked(conn, window, XCB_COMPOSITE_REDIRECT_MANUAL));
        throwIfUnanswered();
        if (refused) {
            std::free(refused);
            xcb_destroy_window(conn, window);
            backgroundFromRootProperty();
            return;
        }
        const std::uint32_t bottom = XCB_STACK_MODE_BELOW;
        xcb_configure_window(conn, window, XCB_CONFIG_WINDOW_STACK_MODE, &bottom);
        xcb_map_window(conn, window);
        backgroundWindowPixmap = xcb_generate_id(conn);
        xcb_composite_name_window_pixmap(conn, window, backgroundWindowPixmap);
        backgroundPicture = xcb_generate_id(conn);
        xcb_render_create_picture(conn, backgroundPicture, backgroundWindowPixmap, rootFormat, 0, nullptr);
        backgroundWindow = window;
    }

    void backgroundFromRootProperty() {
        for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
            const xcb_atom_t atom = x11::internAtom(conn, name);
            if (atom == XCB_ATOM_NONE) continue;
            Reply<xcb_get_property_reply_t> property(roundTrip<xcb_get_property_reply_t>(
                xcb_get_property(conn, 0, screen->root, atom, XCB_ATOM_PIXMAP, 0, 1).sequence));
            if (!property || property->type != XCB_ATOM_PIXMAP || property->format != 32 ||
                xcb_get_property_value_length(property.p) != 4)
                continue;
            xcb_pixmap_t pixmap = 0;
            std::memcpy(&pixmap, xcb_get_property_value(property.p), sizeof pixmap);
            // A pixmap freed since it was named answers with an error, so no reply.
            Reply<xcb_get_geometry_reply_t> geometry(
                roundTrip<xcb_get_geometry_reply_t>(xcb_get_geometry(conn, pixmap).sequence));
            if (!geometry || geometry->depth != screen->root_depth) continue;
            const std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;  // tiled from the root's origin, as the root is
            backgroundPicture = xcb_generate_id(conn);
            xcb_render_create_picture(conn, backgroundPicture, pixmap, rootFormat, XCB_RENDER_CP_REPEAT, &repeat);
            backgroundX = static_cast<std::int16_t>(options.area.x);
            backgroundY = static_cast<std::int16_t>(options.area.y);
            return;
        }
    }

    void paintBackground(const xcb_rectangle_t& all) {
        if (backgroundPicture == XCB_RENDER_PICTURE_NONE) {
            const xcb_render_color_t black{0, 0, 0, 0xffff};
            xcb_render_fill_rectangles(conn, XCB_RENDER_PICT_OP_SRC, composePicture, black, 1, &all);
            return;
        }
        // Painted again for every picture: the root's background may have changed since.
        if (backgroundWindow != XCB_WINDOW_NONE) xcb_clear_area(conn, 0, backgroundWindow, 0, 0, 0, 0);
        xcb_render_composite(conn, XCB_RENDER_PICT_OP_SRC, backgroundPicture, XCB_RENDER_PICTURE_NONE, composePicture,
                             backgroundX, backgroundY, 0, 0, 0, 0, all.width, all.height);
    }

    // --- one picture ---------------------------------------------------------------------

    enum class Grab { ok, skip, gone };

    // The window's own picture (its Composite pixmap), whatever covers it.
    Grab grabWindow(ShmBuffer& buffer, VideoFrame& frame) {
        const xcb_pixmap_t pixmap = xcb_generate_id(conn);
        auto nameCookie = xcb_composite_name_window_pixmap_checked(conn, options.windowId, pixmap);
        auto geometryCookie = xcb_get_geometry(conn, pixmap);
        xcb_generic_error_t* error = checkWithin(nameCookie);
        Reply<xcb_get_geometry_reply_t> geometry(roundTrip<xcb_get_geometry_reply_t>(geometryCookie.sequence));
        if (error) {
            const bool gone = error->error_code == XCB_WINDOW;
            std::free(error);
            return gone ? Grab::gone : Grab::skip;  // unmapped (minimised): no picture now
        }
        Grab result = Grab::skip;
        if (geometry) {
            int w = geometry->width, h = geometry->height;
            h = std::min<int>(h, static_cast<int>(buffer.size / (static_cast<size_t>(w) * 4)));
            result = readImage(pixmap, 0, 0, w, h, buffer, frame) ? Grab::ok : Grab::skip;
        }
        xcb_free_pixmap(conn, pixmap);
        return result;
    }

    // The top-level window (child of the root) that holds `window`, or none.
    std::optional<xcb_window_t> topLevelOf(xcb_window_t window) {
        for (int depth = 0; depth < 32; ++depth) {
            Reply<xcb_query_tree_reply_t> tree(
                roundTrip<xcb_query_tree_reply_t>(xcb_query_tree(conn, window).sequence));
            if (!tree) return std::nullopt;
            if (tree->parent == screen->root) return window;
            if (tree->parent == XCB_WINDOW_NONE) return std::nullopt;
            window = tree->parent;
        }
        return std::nullopt;
    }

    // Reads the events that arrived with the replies so far: a change among the
    // root's children makes the top-level facts stale, one of RandR's the screen's
    // size and displays. Errors of requests that were not checked (a window gone
    // while composing) end here too.
    void drainEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
            const int type = event->response_type & 0x7f;
            if (randrFirstEvent &&
                (type == randrFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrFirstEvent + XCB_RANDR_NOTIFY))
                screenChanged = true;
            switch (type) {
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY:
            case XCB_REPARENT_NOTIFY:
            case XCB_DESTROY_NOTIFY: topLevelsStale = true; break;
            default: break;
            }
            std::free(event);
        }
    }

    void refreshTopLevels() {
        topLevelsStale = false;
        ticksSinceRefresh = 0;
        topLevels.clear();
        Reply<xcb_query_tree_reply_t> tree(
            roundTrip<xcb_query_tree_reply_t>(xcb_query_tree(conn, screen->root).sequence));
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree.p);
        const int count = xcb_query_tree_children_length(tree.p);
        std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
        for (int i = 0; i < count; ++i) attributeCookies.push_back(xcb_get_window_attributes(conn, children[i]));
        std::vector<xcb_window_t> viewable;
        for (int i = 0; i < count; ++i) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                roundTrip<xcb_get_window_attributes_reply_t>(attributeCookies[static_cast<size_t>(i)].sequence));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) viewable.push_back(children[i]);
        }
        if (unanswered) return;
        const std::vector<xcb_window_t> clients = x11::clientWindowsOf(conn, viewable);
        struct Asked {
            xcb_get_property_cookie_t topMark, clientMark;
            std::optional<x11::WindowOwnerLookup::Pending> owner;
        };
        std::vector<Asked> asked;
        for (size_t i = 0; i < viewable.size(); ++i) {
            const auto mark = [&](xcb_window_t w) {
                return xcb_get_property(conn, 0, w, exclusionAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
            };
            asked.push_back({mark(viewable[i]), mark(clients[i]), std::nullopt});
            if (owners) asked.back().owner = owners->send(clients[i]);
        }
        for (size_t i = 0; i < viewable.size(); ++i) {
            TopLevel& top = topLevels[viewable[i]];
            for (auto cookie : {asked[i].topMark, asked[i].clientMark}) {
                Reply<xcb_get_property_reply_t> mark(roundTrip<xcb_get_property_reply_t>(cookie.sequence));
                top.excluded |= mark && mark->type != XCB_ATOM_NONE;
            }
            if (asked[i].owner) top.processId = owners->receive(*asked[i].owner);
        }
        for (std::uint32_t id : options.excludedWindowIds)
            if (auto top = topLevelOf(id)) {
                auto it = topLevels.find(*top);
                if (it != topLevels.end()) it->second.excluded = true;
            }
    }

    // After the screen's configuration changed: the root's new size and, for a whole
    // display, where that display is now. False when the capture ended (the display
    // was disconnected, or new buffers could not be had).
    bool followScreen() {
        screenChanged = false;
        Reply<xcb_get_geometry_reply_t> geometry(
            roundTrip<xcb_get_geometry_reply_t>(xcb_get_geometry(conn, screen->root).sequence));
        if (!geometry) return true;  // the tick notices a server that stopped answering
        root = {0, 0, static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
        if (!options.followedDisplay) return true;
        const std::optional<Rect> frame = displayFrame(*options.followedDisplay);
        if (!frame) {
            finishWith(captureError("The recorded display was disconnected; the recording was stopped."));
            return false;
        }
        const Rect area = root.intersection(*frame);
        if (area == options.area || area.isEmpty()) return true;
        try {
            options.area = area;
            if (static_cast<size_t>(area.width * area.height * 4) > pool->buffers.front()->size) makePool();
            if (canCompose) {
                releaseComposeArea();
                prepareComposeArea();
            }
            throwIfUnanswered();
        } catch (const Error& e) {
            finishWith(e);
            return false;
        }
        return true;
    }

    // Where the display is now. A server that lists no display (none has a CRTC, as on
    // a virtual screen whose size was set by hand) shows its whole screen; none when
    // the display is gone while others are still shown.
    std::optional<Rect> displayFrame(std::uint32_t display) {
        if (display == 0) return root;
        const auto displays = x11::randrDisplays(conn, screen->root);
        if (!displays || displays->empty()) return root;
        for (const auto& d : *displays)
            if (d.id == display) return d.frame;
        return std::nullopt;
    }

    // Whether this frame has to be composed: a window is left out, or only one process shows.
    bool composeNow() const {
        if (!canCompose) return false;
        if (options.onlyProcessId) return true;
        return std::any_of(topLevels.begin(), topLevels.end(), [](const auto& t) { return t.second.excluded; });
    }

    // The area as the screen shows it minus the left-out windows: each top-level
    // window's Composite pixmap is drawn, bottom to top, onto one server-side
    // pixmap with RENDER, and that one pixmap is read.
    Grab grabComposed(ShmBuffer& buffer, VideoFrame& frame) {
        Reply<xcb_query_tree_reply_t> tree(
            roundTrip<xcb_query_tree_reply_t>(xcb_query_tree(conn, screen->root).sequence));
        if (!tree) return Grab::skip;
        // A window mapped before the tree was taken has announced itself by now.
        drainEvents();
        if (topLevelsStale) refreshTopLevels();
        const xcb_window_t* children = xcb_query_tree_children(tree.p);
        const int count = xcb_query_tree_children_length(tree.p);
        std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
        std::vector<xcb_get_geometry_cookie_t> geometryCookies;
        for (int i = 0; i < count; ++i) {
            attributeCookies.push_back(xcb_get_window_attributes(conn, children[i]));
            geometryCookies.push_back(xcb_get_geometry(conn, children[i]));
        }
        const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(options.area.width),
                                  static_cast<std::uint16_t>(options.area.height)};
        paintBackground(all);
        for (int i = 0; i < count; ++i) {
            if (children[i] == backgroundWindow) continue;
            Reply<xcb_get_window_attributes_reply_t> attributes(
                roundTrip<xcb_get_window_attributes_reply_t>(attributeCookies[static_cast<size_t>(i)].sequence));
            Reply<xcb_get_geometry_reply_t> geometry(
                roundTrip<xcb_get_geometry_reply_t>(geometryCookies[static_cast<size_t>(i)].sequence));
            if (!attributes || !geometry) continue;
            if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
                continue;
            const auto known = topLevels.find(children[i]);
            if (known != topLevels.end() && known->second.excluded) continue;
            if (options.onlyProcessId &&
                (known == topLevels.end() || known->second.processId != options.onlyProcessId))
                continue;
            const Rect frameRect{static_cast<double>(geometry->x), static_cast<double>(geometry->y),
                                 static_cast<double>(geometry->width + 2 * geometry->border_width),
                                 static_cast<double>(geometry->height + 2 * geometry->border_width)};
            if (!frameRect.intersects(options.area)) continue;
            const auto format = visualFormats.find(attributes->visual);
            if (format == visualFormats.end()) continue;
            const xcb_pixmap_t pixmap = xcb_generate_id(conn);
            xcb_composite_name_window_pixmap(conn, children[i], pixmap);
            const xcb_render_picture_t picture = xcb_generate_id(conn);
            xcb_render_create_picture(conn, picture, pixmap, format->second, 0, nullptr);
            const auto op = geometry->depth == 32 ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC;
            xcb_render_composite(conn, op, picture, XCB_RENDER_PICTURE_NONE, composePicture, 0, 0, 0, 0,
                                 static_cast<std::int16_t>(frameRect.x - options.area.x),
                                 static_cast<std::int16_t>(frameRect.y - options.area.y),
                                 static_cast<std::uint16_t>(frameRect.width), static_cast<std::uint16_t>(frameRect.height));
            xcb_render_free_picture(conn, picture);
            xcb_free_pixmap(conn, pixmap);
        }
        blackenOffScreen();
        return readImage(composePixmap, 0, 0, static_cast<int>(options.area.width), static_cast<int>(options.area.height),
                         buffer, frame)
                   ? Grab::ok
                   : Grab::skip;
    }

    // A window keeps its whole picture when the screen shrinks under it, so a composed area that
    // now reaches past the screen would show there what no one sees: that part is made black, as
    // it is when the area is read from the root.
    void blackenOffScreen() {
        const Rect& a = options.area;
        const Rect on = root.intersection(a);
        if (on == a) return;
        std::vector<xcb_rectangle_t> off;
        const auto add = [&](double left, double top, double right, double bottom) {
            if (right > left && bottom > top)
                off.push_back({static_cast<std::int16_t>(left - a.x), static_cast<std::int16_t>(top - a.y),
                               static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top)});
        };
        if (on.isEmpty()) {
            add(a.minX(), a.minY(), a.maxX(), a.maxY());
        } else {
            add(a.minX(), a.minY(), on.minX(), a.maxY());    // left of the screen
            add(on.maxX(), a.minY(), a.maxX(), a.maxY());    // right of it
            add(on.minX(), a.minY(), on.maxX(), on.minY());  // above it
            add(on.minX(), on.maxY(), on.maxX(), a.maxY());  // below it
        }
        const xcb_render_color_t black{0, 0, 0, 0xffff};
        xcb_render_fill_rectangles(conn, XCB_RENDER_PICT_OP_SRC, composePicture, black,
                                   static_cast<std::uint32_t>(off.size()), off.data());
    }

    // The area: straight from the root window while nothing is left out,
    // composed otherwise.
    Grab grabArea(ShmBuffer& buffer, VideoFrame& frame) {
        if (canCompose) {
            drainEvents();
            if (topLevelsStale || ++ticksSinceRefresh >= std::max(1, options.frameRate)) refreshTopLevels();
        }
        if (composeNow()) return grabComposed(buffer, frame);
        if (!readRootArea(buffer, frame)) return Grab::skip;
        if (canCompose) {
            // A window mapped before the picture was taken has announced itself
            // by now; when it is one to leave out, this picture shows it.
            drainEvents();
            if (topLevelsStale) {
                refreshTopLevels();
                if (composeNow()) return grabComposed(buffer, frame);
            }
        }
        return Grab::ok;
    }

    // The area straight from the root window. The server refuses to read past the
    // root's edges, so where a smaller screen no longer covers the area only what
    // is on it is read, placed where it lies in the area, with black around it.
    bool readRootArea(ShmBuffer& buffer, VideoFrame& frame) {
        const Rect& a = options.area;
        const Rect on = root.intersection(a);
        if (on == a)
            return readImage(screen->root, static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(a.width),
                             static_cast<int>(a.height), buffer, frame);
        const int width = static_cast<int>(a.width), height = static_cast<int>(a.height);
        const size_t rowBytes = static_cast<size_t>(width) * 4;
        if (rowBytes * static_cast<size_t>(height) > buffer.size) return false;
        std::uint8_t* pixels = buffer.address;
        if (on.isEmpty()) {
            frame.ptsNanoseconds = monotonicNanoseconds();
            std::memset(pixels, 0, rowBytes * static_cast<size_t>(height));
        } else {
            const int left = static_cast<int>(on.x - a.x), top = static_cast<int>(on.y - a.y);
            const int w = static_cast<int>(on.width), h = static_cast<int>(on.height);
            if (!readImage(screen->root, static_cast<int>(on.x), static_cast<int>(on.y), w, h, buffer, frame))
                return false;
            // In place, last row first: each row moves to or past where it was read, never over a row still to move.
            const size_t readBytes = static_cast<size_t>(w) * 4;
            for (int row = h - 1; row >= 0; --row) {
                std::uint8_t* to = pixels + static_cast<size_t>(top + row) * rowBytes + static_cast<size_t>(left) * 4;
                std::memmove(to, pixels + static_cast<size_t>(row) * readBytes, readBytes);
                std::memset(to - static_cast<size_t>(left) * 4, 0, static_cast<size_t>(left) * 4);
                std::memset(to + readBytes, 0, rowBytes - readBytes - static_cast<size_t>(left) * 4);
            }
            std::memset(pixels, 0, static_cast<size_t>(top) * rowBytes);
            std::memset(pixels + static_cast<size_t>(top + h) * rowBytes, 0, static_cast<size_t>(height - top - h) * rowBytes);
        }
        frame.width = width;
        frame.height = height;
        frame.stride = width * 4;
        frame.pixels = pixels;
        return true;
    }

    bool readImage(xcb_drawable_t drawable, int x, int y, int w, int h, ShmBuffer& buffer, VideoFrame& frame) {
        if (w <= 0 || h <= 0 || static_cast<size_t>(w) * static_cast<size_t>(h) * 4 > buffer.size) return false;
        frame.ptsNanoseconds = monotonicNanoseconds();
        auto cookie = xcb_shm_get_image(conn, drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                        static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u,
                                        XCB_IMAGE_FORMAT_Z_PIXMAP, buffer.segment, 0);
        Reply<xcb_shm_get_image_reply_t> reply(roundTrip<xcb_shm_get_image_reply_t>(cookie.sequence));
        if (!reply) return false;
        frame.width = w;
        frame.height = h;
        frame.stride = w * 4;
        frame.pixels = buffer.address;
        return true;
    }

    // --- the thread ----------------------------------------------------------------------

    void finishWith(const Error& e) {
        if (!stopping.exchange(true) && onStop) onStop(e);
    }

    void run() {
        CaptureTicks ticks(options.frameRate);
        while (!stopping) {
            ticks.sleepUntilDue();
            if (stopping) break;
            if (const auto pause = ticks.pauseAfterWaking(monotonicNanoseconds()); pause && onPause)
                onPause(pause->stoppedAtNanoseconds, pause->resumedAtNanoseconds);
            if (xcb_connection_has_error(conn)) {
                finishWith(captureError("The X server went away; the recording was stopped."));
                break;
            }
            // A grab that took longer than a frame: the ticks it covered are lost frames.
            if (const auto missed = ticks.advance(monotonicNanoseconds()); missed.ticks > 0)
                countDropped(missed.ticks, missed.standingStill);

            if (options.kind == ScreenCaptureOptions::Kind::area) {
                drainEvents();
                if (screenChanged && !followScreen()) break;
            }
            ShmBuffer* buffer = pool->acquire();
            if (!buffer) {  // every buffer is still on its way to the encoder
                countDropped(1);
                continue;
            }
            std::shared_ptr<void> owner = ownerOf(pool, buffer);
            VideoFrame frame;
            std::optional<xcb_xfixes_get_cursor_image_cookie_t> cursorCookie;
            if (haveXFixes) cursorCookie = xcb_xfixes_get_cursor_image(conn);
            Grab grab;
            int originX = 0, originY = 0;
            if (options.kind == ScreenCaptureOptions::Kind::window) {
                grab = grabWindow(*buffer, frame);
                if (cursorCookie) {  // the pointer over the window: place it by the window's root position
                    const auto position = xcb_translate_coordinates(conn, options.windowId, screen->root, 0, 0);
                    Reply<xcb_translate_coordinates_reply_t> t(
                        roundTrip<xcb_translate_coordinates_reply_t>(position.sequence));
                    if (t) originX = t->dst_x, originY = t->dst_y;
                }
            } else {
                grab = grabArea(*buffer, frame);
                originX = static_cast<int>(options.area.x), originY = static_cast<int>(options.area.y);
            }
            if (cursorCookie) {
                Reply<xcb_xfixes_get_cursor_image_reply_t> cursor(
                    roundTrip<xcb_xfixes_get_cursor_image_reply_t>(cursorCookie->sequence));
                if (cursor && grab == Grab::ok)
                    drawCursor(buffer->address, frame.width, frame.height, frame.stride, cursor.p, originX, originY);
            }
            if (grab == Grab::gone) {
                finishWith(captureError("The recorded window was closed."));
                break;
            }
            if (unanswered) {
                finishWith(xServerTimedOut());
                break;
            }
            if (xcb_connection_has_error(conn)) {
                finishWith(captureError("The X server went away; the recording was stopped."));
                break;
            }
            if (grab != Grab::ok) continue;
            frame.owner = std::move(owner);
            {
                std::lock_guard g(statsMutex);
                ++stats.framesCaptured;
            }
            if (onFrame) onFrame(std::move(frame));
        }
        // Stopped: the ticks due since the last one taken were missed as any others, as a capture
        // kept from its processor until the stop took none of them. Those after the stop are no
        // part of it. (A capture that ended by itself, on an error, ends where it ended.)
        if (const std::int64_t stop = stoppedAt.load(); stop > 0)
            if (const auto missed = ticks.missedUntil(std::min(stop, monotonicNanoseconds())); missed.ticks > 0)
                countDropped(missed.ticks, missed.standingStill);
    }
};

ScreenCapture::ScreenCapture(ScreenCaptureOptions options, FrameHandler onFrame, StopHandler onStop,
                             PauseHandler onPause)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->onFrame = std::move(onFrame);
    impl_->onStop = std::move(onStop);
    impl_->onPause = std::move(onPause);
}

ScreenCapture::~ScreenCapture() { stop(); }

void ScreenCapture::start() {
    Impl& d = *impl_;
    if (d.thread.joinable()) return;
    if (d.onPause) watchForContinuation();
    auto& o = d.options;
    if (o.kind == ScreenCaptureOptions::Kind::area) {
        o.area = o.area.standardized();
        o.area = {std::round(o.area.x), std::round(o.area.y), std::round(o.area.width), std::round(o.area.height)};
        if (o.area.width < 1 || o.area.height < 1 || o.area.width > 32767 || o.area.height > 32767)
            throw captureError("The area to record is empty or too large.");
    }
    try {
        d.open();
        if (o.kind == ScreenCaptureOptions::Kind::area) {
            // The server refuses reads outside the root window: keep the area on it.
            const Rect on = d.root.intersection(o.area);
            if (on.isEmpty()) throw captureError("The selected region is not on a recordable display.");
            o.area = on;
        }
        if (o.kind == ScreenCaptureOptions::Kind::window) d.prepareWindow();
        d.makePool();
        if (d.canCompose) d.prepareCompose();
        xcb_flush(d.conn);
    } catch (...) {
        d.pool.reset();
        d.closeConnection();
        throw;
    }
    d.stopping = false;
    d.stoppedAt = 0;
    d.ended = false;
    d.thread = std::thread([&d] {
        d.run();
        {
            std::lock_guard g(d.endMutex);
            d.ended = true;
        }
        d.endedChanged.notify_all();
    });
}

void ScreenCapture::stop(std::optional<std::int64_t> stoppedAtNanoseconds) {
    Impl& d = *impl_;
    std::int64_t notStopped = 0;
    d.stoppedAt.compare_exchange_strong(notStopped, stoppedAtNanoseconds.value_or(monotonicNanoseconds()));
    d.stopping = true;
    if (d.thread.joinable()) {
        std::unique_lock lock(d.endMutex);
        // Our own round trips notice the stop at once; one of a display helper
        // (window owners, atoms) on a server that stopped answering is woken by
        // shutting our end of the socket, which xcb reports as a broken connection.
        if (!d.endedChanged.wait_for(lock, kXServerDeadline, [&d] { return d.ended; }))
            ::shutdown(xcb_get_file_descriptor(d.conn), SHUT_RDWR);
        lock.unlock();
        d.thread.join();
    }
    d.closeConnection();
}

ScreenCapture::Statistics ScreenCapture::statistics() const {
    std::lock_guard g(impl_->statsMutex);
    return impl_->stats;
}

} // namespace brimlark::platform
