// "list-sources" against a real X server (Xvfb, no window manager): the test
// opens its own windows with known titles, frames, classes and process ids and
// reads them back from the helper's one JSON line.
//
// Each test starts an X server of its own: tests run in parallel, and these
// move the input focus and play window manager on the root window, which must
// not leak into other tests sharing the environment's server (nor theirs into
// these).
#include "platform/foundation/Json.h"
#include "platform/system/Process.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Bool…) that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using brimlark::json::Json;
using brimlark::platform::runProcess;

namespace {

std::string recorderPath() {
    const char* path = std::getenv("BRIMLARK_RECORDER");
    return path ? path : "brimlark-recorder";
}

// A private Xvfb 1920x1080, on a display number it picks itself.
class PrivateXServer {
public:
    PrivateXServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~PrivateXServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& name() const { return name_; }  // empty when it did not start

    brimlark::platform::ProcessResult listSources() const {
        brimlark::platform::ProcessOptions options;
        options.environment = {{"DISPLAY", name_}};
        options.timeout = std::chrono::seconds(30);
        return runProcess(recorderPath(), {"list-sources"}, options);
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

constexpr long kOtherPid = 1234567;  // a process id no window of this machine claims

struct WindowSpec {
    int x, y;
    unsigned width, height;
    std::string title;
    bool utf8Title = false;                                          // _NET_WM_NAME instead of WM_NAME
    std::optional<std::pair<std::string, std::string>> windowClass;  // instance, class
    std::optional<long> pid;
    bool overrideRedirect = false;
    bool mapped = true;
};

class TestWindows {
public:
    explicit TestWindows(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {}
    ~TestWindows() {
        if (!display_) return;
        for (Window w : windows_) XDestroyWindow(display_, w);
        XCloseDisplay(display_);
    }
    Display* display() const { return display_; }

    Window open(const WindowSpec& spec) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = spec.overrideRedirect;
        const Window root = DefaultRootWindow(display_);
        const Window w = XCreateWindow(display_, root, spec.x, spec.y, spec.width, spec.height, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        if (spec.utf8Title) {
            XChangeProperty(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(spec.title.data()), int(spec.title.size()));
        } else if (!spec.title.empty()) {
            XStoreName(display_, w, spec.title.c_str());
        }
        if (spec.windowClass) {
            XClassHint hint{const_cast<char*>(spec.windowClass->first.c_str()),
                            const_cast<char*>(spec.windowClass->second.c_str())};
            XSetClassHint(display_, w, &hint);
        }
        if (spec.pid) {
            setCardinals(w, "_NET_WM_PID", {*spec.pid});
        }
        if (spec.mapped) XMapWindow(display_, w);
        windows_.push_back(w);
        return w;
    }

    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    void setWindows(Window w, const char* property, const std::vector<Window>& values) {
        const std::vector<long> data(values.begin(), values.end());
        XChangeProperty(display_, w, atom(property), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    }
    void setCardinals(Window w, const char* property, const std::vector<long>& values) {
        XChangeProperty(display_, w, atom(property), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
    }
    void setAtoms(Window w, const char* property, const std::vector<const char*>& names) {
        std::vector<long> data;
        for (const char* name : names) data.push_back(long(atom(name)));
        XChangeProperty(display_, w, atom(property), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    }

private:
    Display* display_;
    std::vector<Window> windows_;
};

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string ownExecutable() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

Json rect(double x, double y, double width, double height) {
    return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

} // namespace

TEST(ListSourcesOnX11, ListsTheDisplayAndTheTestWindowsInNameOrder) {
    PrivateXServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TestWindows windows(server.name());
    ASSERT_NE(windows.display(), nullptr) << "cannot open " << server.name();
    const long ownPid = getpid();
    const std::pair<std::string, std::string> zeta{"zeta", "Zeta"};

    const Window unicode = windows.open({1000, 500, 400, 300, "Ünïcode ✓", true, zeta, kOtherPid});
    // WM_NAME of type STRING is ISO-8859-1: "Plain café".
    const Window plain = windows.open({100, 100, 300, 200, "Plain caf\xe9", false, zeta, kOtherPid});
    // No WM_CLASS: named after the process, identified by its executable. Its
    // middle lies off the screen, so it belongs to the display it overlaps.
    const Window mine = windows.open({1800, 1000, 400, 300, "Mine", false, std::nullopt, ownPid});
    const Window bordered = windows.open({600, 20, 100, 50, "Bordered", false, zeta, kOtherPid});
    XSetWindowBorderWidth(windows.display(), bordered, 3);
    const Window tiny = windows.open({10, 10, 5, 5, "Tiny", false, zeta, kOtherPid});
    const Window popup = windows.open({300, 300, 200, 200, "Popup", false, zeta, kOtherPid, true});
    const Window hidden = windows.open({400, 400, 200, 200, "Hidden", false, zeta, kOtherPid, false, false});
    // No _NET_WM_PID: the X server knows which local process created it.
    const Window unclaimed = windows.open({500, 500, 200, 200, "Unclaimed", false, std::nullopt, std::nullopt});
    XSetInputFocus(windows.display(), plain, RevertToParent, CurrentTime);
    XSync(windows.display(), False);

    const auto result = server.listSources();
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    ASSERT_FALSE(result.standardOutput.empty());
    EXPECT_EQ(result.standardOutput.find('\n'), result.standardOutput.size() - 1) << "one line";
    const Json sources = Json::parse(result.standardOutput);

    // Plain Xvfb: RandR reports one output covering the whole screen.
    ASSERT_EQ(sources.at("displays").size(), 1u);
    const Json& screen = sources["displays"][0];
    EXPECT_EQ(screen.at("width"), 1920);
    EXPECT_EQ(screen.at("height"), 1080);
    EXPECT_EQ(screen.at("frame"), rect(0, 0, 1920, 1080));
    const auto displayId = screen.at("id").get<std::uint32_t>();
    EXPECT_NE(displayId, 0u);

    // Only this test's windows count; anything else on the server is ignored.
    const std::vector<Window> ours = {unicode, plain, bordered, mine, tiny, popup, hidden, unclaimed};
    std::vector<Json> listed;
    for (const auto& w : sources.at("windows"))
        if (std::find(ours.begin(), ours.end(), w.at("id").get<Window>()) != ours.end()) listed.push_back(w);

    const std::string processName = firstLine("/proc/self/comm");
    const Json expected = Json::array({
        // The border belongs to what the window covers.
        {{"id", bordered}, {"title", "Bordered"}, {"layer", 0}, {"onScreen", true}, {"active", false},
         {"frame", rect(600, 20, 106, 56)}, {"displayId", displayId}, {"appName", "Zeta"},
         {"bundleIdentifier", "zeta"}, {"processId", kOtherPid}},
        {{"id", plain}, {"title", "Plain café"}, {"layer", 0}, {"onScreen", true}, {"active", true},
         {"frame", rect(100, 100, 300, 200)}, {"displayId", displayId}, {"appName", "Zeta"},
         {"bundleIdentifier", "zeta"}, {"processId", kOtherPid}},
        {{"id", unicode}, {"title", "Ünïcode ✓"}, {"layer", 0}, {"onScreen", true}, {"active", false},
         {"frame", rect(1000, 500, 400, 300)}, {"displayId", displayId}, {"appName", "Zeta"},
         {"bundleIdentifier", "zeta"}, {"processId", kOtherPid}},
        {{"id", mine}, {"title", "Mine"}, {"layer", 0}, {"onScreen", true}, {"active", false},
         {"frame", rect(1800, 1000, 400, 300)}, {"displayId", displayId}, {"appName", processName},
         {"bundleIdentifier", ownExecutable()}, {"processId", ownPid}},
        {{"id", unclaimed}, {"title", "Unclaimed"}, {"layer", 0}, {"onScreen", true}, {"active", false},
         {"frame", rect(500, 500, 200, 200)}, {"displayId", displayId}, {"appName", processName},
         {"bundleIdentifier", ownExecutable()}, {"processId", ownPid}},
    });
    EXPECT_EQ(Json(listed), expected);

    std::vector<Json> applications;
    for (const auto& a : sources.at("applications"))
        if (a.at("processId") == kOtherPid || a.at("processId") == ownPid) applications.push_back(a);
    // "Zeta" sorts before the lower-case process name: scalar order, not a locale's.
    ASSERT_LT(std::string("Zeta"), processName);
    const Json expectedApplications = Json::array({
        {{"processId", kOtherPid}, {"appName", "Zeta"}, {"bundleIdentifier", "zeta"}, {"windowCount", 3},
         {"displayIds", {displayId}}, {"frame", rect(100, 20, 1300, 780)}},
        {{"processId", ownPid}, {"appName", processName}, {"bundleIdentifier", ownExecutable()}, {"windowCount", 2},
         {"displayIds", {displayId}}, {"frame", rect(500, 500, 1700, 800)}},
    });
    EXPECT_EQ(Json(applications), expectedApplications);
}

TEST(ListSourcesOnX11, WithoutAnXServerItFailsWithOneLine) {
    brimlark::platform::ProcessOptions options;
    options.environment = {{"DISPLAY", ""}};
    const auto result = runProcess(recorderPath(), {"list-sources"}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError,
              "Cannot open the X display. Screen recording needs an X11 session (DISPLAY is not set or not "
              "reachable). (Brimlark.Display 1)\n");
}

// A window manager announces itself and its lists on the root window; the test
// plays that part, so the listing must follow the lists rather than the tree.
class FakeWindowManager {
public:
    explicit FakeWindowManager(TestWindows& windows) : windows_(windows) {
        check_ = windows.open({0, 0, 1, 1, "wm", false, std::nullopt, std::nullopt, false, false});
        windows.setWindows(check_, "_NET_SUPPORTING_WM_CHECK", {check_});
        windows.setWindows(root(), "_NET_SUPPORTING_WM_CHECK", {check_});
    }
    ~FakeWindowManager() {
        for (const char* property : {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW"})
            XDeleteProperty(windows_.display(), root(), windows_.atom(property));
        XSync(windows_.display(), False);
    }
    Window root() const { return DefaultRootWindow(windows_.display()); }

private:
    TestWindows& windows_;
    Window check_;
};

TEST(ListSourcesOnX11, FollowsTheWindowManagersListsWhenOneRuns) {
    PrivateXServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TestWindows windows(server.name());
    ASSERT_NE(windows.display(), nullptr) << "cannot open " << server.name();
    FakeWindowManager manager(windows);
    const std::pair<std::string, std::string> editor{"editor", "Editor"};
    auto spec = [&](int x, std::string title) {
        return WindowSpec{x, 100, 300, 200, std::move(title), false, editor, kOtherPid};
    };
    const Window first = windows.open(spec(100, "Same"));
    const Window second = windows.open(spec(500, "Same"));
    const Window framed = windows.open(spec(900, "Framed"));
    const Window minimised = windows.open({1300, 100, 300, 200, "Minimised", false, editor, kOtherPid, false, false});
    const Window hidden = windows.open(spec(1300, "Hidden"));
    const Window dock = windows.open(spec(0, "Dock"));
    const Window above = windows.open(spec(0, "Above"));
    windows.open(spec(0, "Not managed"));
    windows.setCardinals(framed, "_NET_FRAME_EXTENTS", {2, 2, 20, 2});  // left, right, top, bottom
    windows.setAtoms(hidden, "_NET_WM_STATE", {"_NET_WM_STATE_HIDDEN"});
    windows.setAtoms(dock, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
    windows.setAtoms(above, "_NET_WM_STATE", {"_NET_WM_STATE_ABOVE"});
    // Bottom to top. The tree has `second` above `first` (creation order); the
    // manager says the opposite, and its word counts.
    windows.setWindows(manager.root(), "_NET_CLIENT_LIST_STACKING",
                       {second, first, framed, minimised, hidden, dock, above});
    windows.setWindows(manager.root(), "_NET_ACTIVE_WINDOW", {minimised});
    XSync(windows.display(), False);

    const auto result = server.listSources();
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const Json sources = Json::parse(result.standardOutput);
    std::vector<std::pair<Window, Json>> listed;
    for (const auto& w : sources.at("windows"))
        listed.emplace_back(w.at("id").get<Window>(), w);

    // Name, then title; equal titles keep the manager's front-to-back order.
    // Not listed: hidden, dock, above (not layer 0) and the window it does not manage.
    std::vector<Window> ids;
    for (const auto& [id, w] : listed) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<Window>{framed, minimised, first, second}));
    EXPECT_EQ(listed.at(0).second.at("frame"), rect(898, 80, 304, 222)) << "decorations included";
    EXPECT_EQ(listed.at(1).second.at("active"), true);
    EXPECT_EQ(listed.at(1).second.at("onScreen"), false);
    EXPECT_EQ(listed.at(2).second.at("active"), false);
    EXPECT_EQ(sources.at("applications").at(0).at("windowCount"), 4);
}
