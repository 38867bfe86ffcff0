// currentShareableContent on X11: displays from RandR, top-level windows from
// the window manager's EWMH lists (or the root's children when no window
// manager runs), applications from the windows' process ids.
//
// Every request of one kind is sent for all windows before any reply is read,
// so a listing costs a few round trips, not a few per window. A window that is
// destroyed while we ask about it answers with errors and is simply left out.

#include "ShareableContent.h"
#include "XcbReply.h"
#include "UnicodeText.h"
#include "XDeadline.h"
#include "X11Displays.h"
#include "X11WindowOwner.h"

#include "platform/foundation/Error.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <unistd.h>

namespace brimlark::platform {

namespace {

// X11 has no window levels. The closest honest value comes from the EWMH
// window type and state: 0 for the windows people record (normal, dialog,
// utility, and windows that name no type), other values ordered the way the
// window manager stacks them.
constexpr int kDesktopLayer = -2;  // _NET_WM_WINDOW_TYPE_DESKTOP
constexpr int kBelowLayer = -1;    // _NET_WM_STATE_BELOW
constexpr int kNormalLayer = 0;
constexpr int kAboveLayer = 3;     // _NET_WM_STATE_ABOVE, toolbars, torn-off menus, splash screens
constexpr int kDockLayer = 20;     // docks and panels
constexpr int kPopupLayer = 101;   // override-redirect windows, menus, tooltips, notifications


bool has(const std::vector<xcb_atom_t>& atoms, xcb_atom_t atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

std::string readProcFile(std::int32_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string executablePath(std::int32_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

class X11Query {
public:
    X11Query() {
        int screenNumber = 0;
        connection_.reset(xcb_connect(nullptr, &screenNumber));
        if (xcb_connection_has_error(connection_.get()))
            throw Error(kDisplayErrorDomain, 1,
                        "Cannot open the X display. Screen recording needs an X11 session (DISPLAY is not set or "
                        "not reachable).");
        screenNumber_ = screenNumber;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_.get()));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem)
            throw Error(kDisplayErrorDomain, 2,
                        "The X display has no screen " + std::to_string(screenNumber) + ". Check DISPLAY.");
        screen_ = it.data;
        ewmhReady_ = xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(connection_.get(), &ewmh_), nullptr);
        owners_.emplace(connection_.get());
    }
    ~X11Query() {
        if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
    }
    X11Query(const X11Query&) = delete;
    X11Query& operator=(const X11Query&) = delete;

    ShareableContent content() {
        ShareableContent result;
        result.displays = displays();
        result.windows = windows();
        for (const auto& window : result.windows) {
            if (!window.owningApplication) continue;
            const auto pid = window.owningApplication->processId;
            if (std::none_of(result.applications.begin(), result.applications.end(),
                             [pid](const RunningApplication& a) { return a.processId == pid; }))
                result.applications.push_back(*window.owningApplication);
        }
        return result;
    }

private:
    xcb_connection_t* c() const { return connection_.get(); }
    xcb_window_t root() const { return screen_->root; }

    // The RandR displays; a server without RandR outputs has its one screen as
    // the only display, with id 0.
    std::vector<DisplayInfo> displays() {
        if (auto listed = x11::randrDisplays(c(), root())) return std::move(*listed);
        const int width = screen_->width_in_pixels, height = screen_->height_in_pixels;
        return {{0, "screen", width, height, Rect{0, 0, double(width), double(height)}}};
    }

    bool windowManagerRuns() {
        if (!ewmhReady_) return false;
        xcb_window_t check = XCB_NONE, again = XCB_NONE;
        if (!xcb_ewmh_get_supporting_wm_check_reply(&ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, root()), &check,
                                                    nullptr))
            return false;
        // A stale property names a window that is gone or no longer points at itself.
        return xcb_ewmh_get_supporting_wm_check_reply(&ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, check), &again,
                                                      nullptr) &&
               again == check;
    }

    // Top-level windows front to back, and the active one.
    std::pair<std::vector<xcb_window_t>, xcb_window_t> topLevelWindows() {
        std::vector<xcb_window_t> bottomToTop;
        xcb_window_t active = XCB_NONE;
        bool listed = false;
        if (windowManagerRuns()) {
            xcb_ewmh_get_windows_reply_t list;
            const auto cookie = xcb_ewmh_get_client_list_stacking(&ewmh_, screenNumber_);
            if (xcb_ewmh_get_client_list_stacking_reply(&ewmh_, cookie, &list, nullptr)) {
                bottomToTop.assign(list.windows, list.windows + list.windows_len);
                xcb_ewmh_get_windows_reply_wipe(&list);
                listed = true;
            }
            if (!xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, screenNumber_), &active,
                                                  nullptr))
                active = XCB_NONE;
        }
        if (!listed) {
            // No window manager: the root's children are the top-level windows, in
            // stacking order; the active one is the child holding the input focus.
            XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c(), xcb_query_tree(c(), root()), nullptr));
            if (tree) {
                const xcb_window_t* children = xcb_query_tree_children(tree.get());
                bottomToTop.assign(children, children + xcb_query_tree_children_length(tree.get()));
            }
            active = topLevelAncestorOfFocus();
        }
        std::reverse(bottomToTop.begin(), bottomToTop.end());
        return {bottomToTop, active};
    }

    xcb_window_t topLevelAncestorOfFocus() {
        XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
        if (!focus) return XCB_NONE;
        xcb_window_t window = focus->focus;
        // None and PointerRoot (0 and 1) name no window.
        for (int depth = 0; window > XCB_INPUT_FOCUS_POINTER_ROOT && window != root() && depth < 64; ++depth) {
            XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c(), xcb_query_tree(c(), window), nullptr));
            if (!tree) return XCB_NONE;
            if (tree->parent == root()) return window;
            window = tree->parent;
        }
        return XCB_NONE;
    }

    struct Pending {
        xcb_window_t id;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t netName, name, windowClass, type, state, extents;
        x11::WindowOwnerLookup::Pending owner;
    };

    std::vector<WindowInfo> windows() {
        const auto [ids, active] = topLevelWindows();
        std::vector<Pending> pending;
        pending.reserve(ids.size());
        for (xcb_window_t id : ids) {
            pending.push_back({id, xcb_get_window_attributes(c(), id), xcb_get_geometry(c(), id),
                               xcb_translate_coordinates(c(), id, root(), 0, 0), xcb_ewmh_get_wm_name(&ewmh_, id),
                               xcb_icccm_get_wm_name(c(), id), xcb_icccm_get_wm_class(c(), id),
                               xcb_ewmh_get_wm_window_type(&ewmh_, id), xcb_ewmh_get_wm_state(&ewmh_, id),
                               xcb_ewmh_get_frame_extents(&ewmh_, id), owners_->send(id)});
        }
        std::map<std::int32_t, RunningApplication> applications;
        std::vector<WindowInfo> out;
        for (auto& p : pending) {
            auto window = collect(p, active, applications);
            // Only what could be on a recording: windows on screen, and the active one.
            if (window && (window->onScreen || window->active)) out.push_back(std::move(*window));
        }
        return out;
    }

    // Reads every reply of one window (all of them, so none is left waiting).
    std::optional<WindowInfo> collect(Pending& p, xcb_window_t active,
                                      std::map<std::int32_t, RunningApplication>& applications) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c(), p.attributes, nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c(), p.geometry, nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c(), p.origin, nullptr));
        const std::string title = titleOf(p);
        const auto windowClass = windowClassOf(p);
        const std::optional<std::int32_t> pid = owners_->receive(p.owner);
        const std::vector<xcb_atom_t> types = atomsOf(p.type, xcb_ewmh_get_wm_window_type_reply);
        const std::vector<xcb_atom_t> states = atomsOf(p.state, xcb_ewmh_get_wm_state_reply);
        xcb_ewmh_get_extents_reply_t extents{};
        const bool hasExtents = xcb_ewmh_get_frame_extents_reply(&ewmh_, p.extents, &extents, nullptr);
        if (!attributes || !geometry || !origin) return std::nullopt;  // gone meanwhile
        if (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) return std::nullopt;

        WindowInfo window;
        window.id = p.id;
        window.title = title;
        window.layer = layerOf(attributes->override_redirect, types, states);
        window.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !has(states, ewmh_._NET_WM_STATE_HIDDEN);
        window.active = p.id == active;
        // The frame is what the window covers on screen: its border, and the window
        // manager's decorations when it says how large they are.
        const double border = geometry->border_width;
        Rect frame{origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border,
                   geometry->height + 2 * border};
        if (hasExtents)
            frame = {frame.x - extents.left, frame.y - extents.top, frame.width + extents.left + extents.right,
                     frame.height + extents.top + extents.bottom};
        window.frame = frame;
        if (pid) {
            const std::int32_t processId = *pid;
            auto it = applications.find(processId);
            if (it == applications.end())
                it = applications.emplace(processId, applicationFor(processId, windowClass)).first;
            window.owningApplication = it->second;
        }
        return window;
    }

    int layerOf(bool overrideRedirect, const std::vector<xcb_atom_t>& types, const std::vector<xcb_atom_t>& states) {
        if (overrideRedirect) return kPopupLayer;
        // The first type the window names is the one it prefers.
        if (!types.empty()) {
            const xcb_atom_t type = types.front();
            if (type == ewmh_._NET_WM_WINDOW_TYPE_DESKTOP) return kDesktopLayer;
            if (type == ewmh_._NET_WM_WINDOW_TYPE_DOCK) return kDockLayer;
            for (xcb_atom_t popup :
                 {ewmh_._NET_WM_WINDOW_TYPE_DROPDOWN_MENU, ewmh_._NET_WM_WINDOW_TYPE_POPUP_MENU,
                  ewmh_._NET_WM_WINDOW_TYPE_TOOLTIP, ewmh_._NET_WM_WINDOW_TYPE_NOTIFICATION,
                  ewmh_._NET_WM_WINDOW_TYPE_COMBO, ewmh_._NET_WM_WINDOW_TYPE_DND})
                if (type == popup) return kPopupLayer;
            for (xcb_atom_t floating :
                 {ewmh_._NET_WM_WINDOW_TYPE_TOOLBAR, ewmh_._NET_WM_WINDOW_TYPE_MENU, ewmh_._NET_WM_WINDOW_TYPE_SPLASH})
                if (type == floating) return kAboveLayer;
        }
        if (has(states, ewmh_._NET_WM_STATE_ABOVE)) return kAboveLayer;
        if (has(states, ewmh_._NET_WM_STATE_BELOW)) return kBelowLayer;
        return kNormalLayer;
    }

    // A non-empty _NET_WM_NAME (UTF-8), else WM_NAME in its own encoding, else "".
    std::string titleOf(Pending& p) {
        std::string title;
        xcb_ewmh_get_utf8_strings_reply_t netName;
        if (xcb_ewmh_get_wm_name_reply(&ewmh_, p.netName, &netName, nullptr)) {
            title = validUtf8({netName.strings, netName.strings_len});
            xcb_ewmh_get_utf8_strings_reply_wipe(&netName);
        }
        xcb_icccm_get_text_property_reply_t name;
        if (xcb_icccm_get_wm_name_reply(c(), p.name, &name, nullptr)) {
            if (title.empty()) title = textOf(name.encoding, {name.name, name.name_len});
            xcb_icccm_get_text_property_reply_wipe(&name);
        }
        return title;
    }

    // UTF8_STRING as UTF-8; STRING (and, approximately, COMPOUND_TEXT, whose
    // default character set it is) as ISO-8859-1.
    std::string textOf(xcb_atom_t encoding, std::string_view bytes) const {
        if (encoding == ewmh_.UTF8_STRING) return validUtf8(bytes);
        return validUtf8(utf8FromLatin1(bytes));
    }

    std::optional<std::pair<std::string, std::string>> windowClassOf(Pending& p) {
        xcb_icccm_get_wm_class_reply_t reply;
        if (!xcb_icccm_get_wm_class_reply(c(), p.windowClass, &reply, nullptr)) return std::nullopt;
        std::pair<std::string, std::string> names{reply.instance_name ? utf8FromLatin1(reply.instance_name) : "",
                                                  reply.class_name ? utf8FromLatin1(reply.class_name) : ""};
        xcb_icccm_get_wm_class_reply_wipe(&reply);
        return names;
    }

    template <class ReplyFunction>
    std::vector<xcb_atom_t> atomsOf(xcb_get_property_cookie_t cookie, ReplyFunction replyFunction) {
        xcb_ewmh_get_atoms_reply_t atoms;
        if (!replyFunction(&ewmh_, cookie, &atoms, nullptr)) return {};
        std::vector<xcb_atom_t> out(atoms.atoms, atoms.atoms + atoms.atoms_len);
        xcb_ewmh_get_atoms_reply_wipe(&atoms);
        return out;
    }

    // X11 has no bundles. The name is the WM_CLASS class ("Firefox"), else the
    // process name; the identifier is the WM_CLASS instance ("navigator"), else
    // the executable's path. The process id comes from x11::WindowOwnerLookup;
    // a window without one has no application.
    static RunningApplication applicationFor(std::int32_t pid,
                                             const std::optional<std::pair<std::string, std::string>>& windowClass) {
        RunningApplication application;
        application.processId = pid;
        if (windowClass && !windowClass->second.empty()) application.name = windowClass->second;
        else application.name = validUtf8(readProcFile(pid, "comm"));
        if (windowClass && !windowClass->first.empty()) application.bundleIdentifier = windowClass->first;
        else application.bundleIdentifier = validUtf8(executablePath(pid));
        return application;
    }

    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection_;
    int screenNumber_ = 0;
    xcb_screen_t* screen_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    std::optional<x11::WindowOwnerLookup> owners_;
};

} // namespace

// The whole listing (the connection included: a frozen server never finishes
// its handshake) is bounded by the X deadline.
ShareableContent currentShareableContent() {
    return withXDeadline([] { return X11Query().content(); });
}

} // namespace brimlark::platform
