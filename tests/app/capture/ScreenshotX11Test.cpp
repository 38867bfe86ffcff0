// The real screenshot tool on the test environment's X server, alone and through
// the capture manager.
#include "CaptureManagerFixture.h"

#include "platform/display/PrimaryScreen.h"
#include "platform/system/Process.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// Adds nothing to the shared fixture but a suite name of its own; home, store, delegate, clipboard
// and makeManager() all come from CaptureManagerFixture.
class ScreenshotX11Test : public CaptureManagerFixture {};

TEST_F(ScreenshotX11Test, FullScreenAndAreaScreenshotsLandInTheSettingsFolderFirstInTheIndex) {
    const auto screen = platform::primaryScreenPixels();
    ASSERT_TRUE(screen);
    // The folder and the copy option are set before makeManager() runs, so they already hold for
    // the first capture.
    store = std::make_unique<SettingsStore>(home / "data/brimlark", folders());
    AppSettings settings = store->settings();
    settings.copyAfterCapture = true;
    settings.screenshotFolder = (home / "shots").string();
    store->setSettings(settings);
    auto& manager = makeManager();

    manager.fullScreenScreenshot("manual-full-screen");
    // Waiting for the first change before asking for the second fixes the order: the later area
    // shot is then entry 0 and the full screen entry 1.
    ASSERT_TRUE(waitUntil([&] { return delegate->changes == 1; }));
    manager.areaScreenshot({10, 10, 200, 100}, "area");
    ASSERT_TRUE(waitUntil([&] { return delegate->changes == 2; }));
    // The streamed text is evaluated only when the assertion fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(delegate->failures.empty()) << delegate->failures.front().second;

    ASSERT_EQ(manager.recentCaptures().size(), 2u);
    const Capture& area = manager.recentCaptures()[0];
    const Capture& full = manager.recentCaptures()[1];
    EXPECT_EQ(fs::path(area.path).parent_path(), home / "shots");
    EXPECT_EQ(fs::path(area.path).filename(), "Brimlark-2025-01-31-09-15-02-2.png");  // same second as the first
    EXPECT_EQ(QImage(QString::fromStdString(full.path)).size(), QSize(screen->width, screen->height));
    EXPECT_EQ(QImage(QString::fromStdString(area.path)).size(), QSize(200, 100));
    // Both shots are copied, and the clipboard ends with the later one: 200 by 100 is the area's
    // size, not the screen's.
    EXPECT_EQ(clipboard.image.size(), QSize(200, 100));
    EXPECT_EQ(manager.captureIndex().load(), manager.recentCaptures());
}

TEST(ScreenshotTool, ReadsOnlyItsOwnArgumentsAndExplainsInOneLine) {
    const TemporaryFolder folder("screencapture");
    const auto tool = screenshotToolPath();
    ASSERT_TRUE(tool);
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
    };
    const std::string out = (folder / "out.png").string();
    // The same file the third case names as "-shot.png": after "--" a leading dash no longer marks
    // an option, and the relative name resolves in the working directory set below.
    const std::string dashed = (folder / "-shot.png").string();
    // Status 0 means an image was written, 1 that the request was understood but refused (a zero
    // width, three numbers, letters, -g without -v), and 2 that the command line could not be read
    // (no path, unknown option).
    for (const Case& c : std::vector<Case>{{{"-x", "-R", "5,6,30,20", out}, 0},
                                           {{out, "-R", "5,6,30,20"}, 0},
                                           {{"-R", "5,6,30,20", "--", "-shot.png"}, 0},
                                           {{}, 2},
                                           {{"-x"}, 2},
                                           {{"-q", out}, 2},
                                           {{"-g", out}, 1},
                                           {{"-R", "5,6,0,20", out}, 1},
                                           {{"-R", "5,6,30", out}, 1},
                                           {{"-R", "a,b,c,d", out}, 1}}) {
        SCOPED_TRACE(c.arguments.empty() ? "none" : c.arguments.front() + " … " + std::to_string(c.arguments.size()));
        // Without this, the image left by the first case would satisfy the second even if the tool
        // wrote nothing.
        std::filesystem::remove(out);
        platform::ProcessOptions options{.timeout = std::chrono::seconds(20)};
        options.workingDirectory = folder.path().string();
        const auto result = platform::runProcess(tool->string(), c.arguments, options);
        EXPECT_EQ(result.status(), c.exitStatus) << result.standardError;
        if (c.exitStatus == 0) {
            const bool toDashed = c.arguments.back() == "-shot.png";
            EXPECT_EQ(QImage(QString::fromStdString(toDashed ? dashed : out)).size(), QSize(30, 20));
            EXPECT_TRUE(result.standardError.empty());
        } else if (c.exitStatus == 1) {
            // The tool's own refusal: one line.
            ASSERT_FALSE(result.standardError.empty());
            // The first line break must also be the last character, so there is exactly one line.
            // The emptiness check has to come first: for an empty text size() - 1 wraps round to
            // npos, which is also what find() returns, and the two would match.
            EXPECT_EQ(result.standardError.find('\n'), result.standardError.size() - 1);
        } else {
            // A line its usage cannot read: what is wrong, then the usage.
            EXPECT_EQ(result.standardError.substr(result.standardError.find('\n') + 1),
                      "usage: brimlark-screencapture [-x] [-v [-g]] [-R x,y,w,h] PATH\n");
        }
    }
}

} // namespace
