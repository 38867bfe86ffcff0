// Needs an X server (scripts/test-env.sh starts Xvfb at 1920x1080).
#include "app/core/CaptureModel.h"
#include "app/core/SystemInfo.h"

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace brimlark;

namespace {
// A window owned by its own X connection, carrying the properties the collector reads. It exists
// for as long as this object, since the server destroys a client's windows when it disconnects.
class TestWindow {
public:
    // With map false the window is created with all its properties but never shown.
    explicit TestWindow(bool map) {
        connection_ = xcb_connect(nullptr, nullptr);
        // xcb_connect reports failure through the connection's error state, not a null pointer.
        // Returning here leaves id_ at 0, so a test must check ok() before using the id.
        if (xcb_connection_has_error(connection_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        id_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id_, screen->root, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // Contains a dash of three UTF-8 bytes, so the length passed below counts bytes, not
        // characters.
        const std::string title = "Quarterly report \xE2\x80\x94 Editor";
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            static_cast<uint32_t>(title.size()), title.data());
        // WM_CLASS holds two NUL-terminated strings in a row. sizeof covers the inner and the
        // final NUL, where strlen would stop after the first name.
        const char wmClass[] = "brimlark-test\0BrimlarkTest";  // instance, then class
        xcb_icccm_set_wm_class(connection_, id_, sizeof wmClass, wmClass);
        const uint32_t pid = static_cast<uint32_t>(::getpid());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id_, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (map) xcb_map_window(connection_, id_);
        // Requests are buffered and the collector has its own view of the server. Waiting for any
        // reply flushes them and proves the server has handled the earlier ones, so the window is
        // there to be found.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));  // round trip
    }
    ~TestWindow() { xcb_disconnect(connection_); }
    bool ok() const { return !xcb_connection_has_error(connection_); }
    std::uint32_t id() const { return id_; }

private:
    // The 0 asks the server to create the atom if it is new. A failed request gives XCB_NONE, and
    // the reply belongs to the caller, hence the free.
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
        free(reply);
        return a;
    }
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t id_ = 0;
};

RecordingOptions windowOptions(std::uint32_t id) {
    RecordingOptions options;
    options.sourceKind = RecordingSourceKind::window;
    options.windowID = id;
    return options;
}
} // namespace

TEST(SystemInfoX11, DescribesTheRecordedWindowAndTheScreen) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display; run under scripts/test-env.sh";
    TestWindow window(true);
    ASSERT_TRUE(window.ok());
    const SystemInfo info = SystemInfo::collect(windowOptions(window.id()), "window");
    EXPECT_EQ(info.recordedWindowTitle, "Quarterly report \xE2\x80\x94 Editor");
    // The second WM_CLASS string becomes the app name and the first, the instance, becomes the
    // bundle id.
    EXPECT_EQ(info.recordedApp, "BrimlarkTest");
    EXPECT_EQ(info.recordedBundleId, "brimlark-test");
    EXPECT_EQ(info.captureSource, "Window");
    EXPECT_EQ(info.display, "1920 \u00D7 1080 @1x");
    EXPECT_TRUE(info.osVersion.has_value());
    EXPECT_TRUE(info.collectedAt.has_value());
}

TEST(SystemInfoX11, HiddenOrMissingWindowsLeaveTheWindowFieldsAbsent) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display; run under scripts/test-env.sh";
    TestWindow hidden(false);
    ASSERT_TRUE(hidden.ok());
    // The hidden window has a title and class, so their absence shows that an unmapped window is
    // left undescribed. The other id was not created by this test.
    for (std::uint32_t id : {hidden.id(), 0x7ffffffu}) {
        const SystemInfo info = SystemInfo::collect(windowOptions(id), "window");
        EXPECT_EQ(info.recordedWindowTitle, std::nullopt) << id;
        EXPECT_EQ(info.recordedApp, std::nullopt) << id;
        EXPECT_EQ(info.recordedBundleId, std::nullopt) << id;
    }
}
