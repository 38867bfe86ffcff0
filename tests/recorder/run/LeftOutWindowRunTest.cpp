// A recording that leaves a window out is composed from the windows' own pictures; where no window
// covers the area it must still show what the screen shows there: the root window's background.
#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using brimlark::platform::ProcessOptions;
using brimlark::platform::runProcess;
using brimlark::testing::recorderProgram;
using brimlark::testing::TemporaryFolder;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 640, kHeight = 360;

std::string quotedWord(const std::string& word) { return "'" + word + "'"; }

// Peak signal-to-noise ratio of two pictures of equal size, over every byte but the unused fourth.
double psnr(const std::string& a, const std::string& b) {
    double squares = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        squares += d * d;
        ++count;
    }
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(count)));
}

// The X display with a patterned root background (a tile of four coloured squares) and a small window
// that is shown; black again after. Without a compositing manager the background is set the way
// xsetroot sets one: no property names it. With one (played by holding the manual redirection of the
// root's children, as a compositing manager does), the tile is also named in _XROOTPMAP_ID, as
// wallpaper setters do for it.
class PatternedDesktop {
public:
    explicit PatternedDesktop(bool compositingManager) {
        conn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn_)) return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        const xcb_pixmap_t tile = xcb_generate_id(conn_);
        xcb_create_pixmap(conn_, screen_->root_depth, tile, screen_->root, 96, 96);
        const xcb_gcontext_t gc = xcb_generate_id(conn_);
        xcb_create_gc(conn_, gc, tile, 0, nullptr);
        const std::uint32_t colours[] = {0xe07020, 0x2090a0, 0xd0d0d0, 0x304090};
        for (int i = 0; i < 4; ++i) {
            xcb_change_gc(conn_, gc, XCB_GC_FOREGROUND, &colours[i]);
            const xcb_rectangle_t square{static_cast<std::int16_t>(i % 2 * 48), static_cast<std::int16_t>(i / 2 * 48), 48,
                                         48};
            xcb_poly_fill_rectangle(conn_, tile, gc, 1, &square);
        }
        xcb_change_window_attributes(conn_, screen_->root, XCB_CW_BACK_PIXMAP, &tile);
        xcb_clear_area(conn_, 0, screen_->root, 0, 0, 0, 0);
        xcb_free_gc(conn_, gc);
        if (compositingManager) {
            // Both end with this connection.
            xcb_composite_redirect_subwindows(conn_, screen_->root, XCB_COMPOSITE_REDIRECT_MANUAL);
            const char name[] = "_XROOTPMAP_ID";
            std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
                xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, sizeof name - 1, name), nullptr), &std::free);
            if (atom) {
                rootPixmapAtom_ = atom->atom;
                xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, screen_->root, rootPixmapAtom_, XCB_ATOM_PIXMAP, 32, 1,
                                    &tile);
            }
        } else {
            xcb_free_pixmap(conn_, tile);
        }

        window_ = xcb_generate_id(conn_);
        const std::uint32_t attributes[] = {0xff0000, 1};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen_->root, 1700, 900, 120, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, attributes);
        xcb_map_window(conn_, window_);
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    }
    ~PatternedDesktop() {
        if (!screen_) return;
        xcb_destroy_window(conn_, window_);
        if (rootPixmapAtom_ != XCB_ATOM_NONE) xcb_delete_property(conn_, screen_->root, rootPixmapAtom_);
        xcb_change_window_attributes(conn_, screen_->root, XCB_CW_BACK_PIXEL, &screen_->black_pixel);
        xcb_clear_area(conn_, 0, screen_->root, 0, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
        xcb_disconnect(conn_);
    }
    bool ready() const { return screen_ != nullptr; }
    std::uint32_t window() const { return window_; }

    // What a screenshot of the area shows: rows of B G R X.
    std::string screenshot(int width, int height) const {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(conn_,
                                xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0,
                                              static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
                                nullptr),
            &std::free);
        if (!image) return {};
        return {reinterpret_cast<const char*>(xcb_get_image_data(image.get())),
                static_cast<std::size_t>(xcb_get_image_data_length(image.get()))};
    }

private:
    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t rootPixmapAtom_ = XCB_ATOM_NONE;
};

class LeftOutWindowRun : public ::testing::TestWithParam<bool> {};

} // namespace

TEST_P(LeftOutWindowRun, TheRecordingShowsTheRootBackgroundAsAScreenshotDoes) {
    PatternedDesktop desktop(GetParam());
    if (!desktop.ready()) GTEST_SKIP() << "needs an X display (scripts/test-env.sh)";
    TemporaryFolder folder("brimlark-record");
    const std::string movie = (folder / "desktop.mp4").string();
    const std::string out = (folder / "out.jsonl").string();
    // The window left out lies outside the area: leaving it out is what makes the capture compose.
    const std::string script =
        quotedWord(recorderProgram()) + " record --output " + quotedWord(movie) + " --x 0 --y 0 --width " + std::to_string(kWidth) +
        " --height " + std::to_string(kHeight) + " --video-quality balanced --exclude-window-ids " +
        std::to_string(desktop.window()) + " > " + quotedWord(out) + " & pid=$!; " +
        "for i in $(seq 600); do grep -q started " + quotedWord(out) + " 2>/dev/null && break; kill -0 $pid || break; "
        "sleep 0.1; done; "
        "sleep 1; kill -INT $pid; wait $pid; echo \"exit=$?\" >&2";
    const auto run = runProcess("bash", {"-c", script}, ProcessOptions{.timeout = 120s});
    ASSERT_NE(run.standardError.find("exit=0"), std::string::npos) << run.standardError;

    const std::string screen = desktop.screenshot(kWidth, kHeight);
    ASSERT_EQ(screen.size(), std::size_t(kWidth) * kHeight * 4);
    const auto first = runProcess("ffmpeg", {"-v", "error", "-i", movie, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                             "bgr0", "pipe:1"},
                                  ProcessOptions{.timeout = 60s});
    ASSERT_EQ(first.standardOutput.size(), screen.size()) << first.standardError;
    const double agreement = psnr(first.standardOutput, screen);
    EXPECT_GT(agreement, 25.0) << "PSNR of the first frame against a screenshot: " << agreement << " dB";
}

INSTANTIATE_TEST_SUITE_P(Desktops, LeftOutWindowRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "UnderACompositingManager" : "WithoutCompositing"; });
