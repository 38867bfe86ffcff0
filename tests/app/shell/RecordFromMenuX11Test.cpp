// Recording through the real application object on the test environment's X server: Record → Area
// from the status menu's model, a drag and the HUD's buttons pressed with XTest, three seconds of
// recording with the real recorder helper, the stop (and a Stop click that misses); and the Record
// hot key opening the same flow.
#include "NoHotKeys.h"
#include "RecordAreaScript.h"

#include "app/capture-setup/SelectionOverlayView.h"
#include "app/controls/GlassButton.h"
#include "app/recording-surfaces/FloatingSurface.h"
#include "app/recording-surfaces/PreviewCard.h"
#include "app/recording-surfaces/RecordingCompleteCard.h"
#include "app/recording-surfaces/RecordingHUD.h"
#include "app/recording-surfaces/WebcamBubbleWindow.h"
#include "app/shell/ShellRecordingHost.h"
#include "app/shell/RecordingFlow.h"
#include "platform/display/ShareableContent.h"

#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"
#include "support/WaitFor.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <climits>

using namespace brimlark;
using brimlark::testing::KeptHotKeys;
using brimlark::testing::TemporaryFolder;

namespace {


// The CLIPBOARD as "image/png", asked of the X server on a connection of its own while this
// process's event loop serves the request (the copy made it the owner). Empty when none came.
QByteArray clipboardPNGFromX() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom png = XInternAtom(display, "image/png", False);
    const Atom property = XInternAtom(display, "BRIMLARK_TEST_CLIPBOARD", False);
    XConvertSelection(display, clipboard, png, property, window, CurrentTime);
    XFlush(display);
    QByteArray bytes;
    bool answered = false;
    brimlark::testing::waitFor([&] {
        QCoreApplication::processEvents();
        while (!answered && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionNotify) continue;
            answered = true;
            if (event.xselection.property == None) break;
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                                   &count, &after, &data) == Success &&
                data && type == png)
                bytes = QByteArray(reinterpret_cast<const char*>(data), int(count * (format / 8)));
            if (data) XFree(data);
        }
        return answered;
    }, std::chrono::seconds(30));
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return bytes;
}

class RecordFromMenuX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
        // The development build of the recorder helper is found from the source folder.
        std::filesystem::current_path(BRIMLARK_SOURCE_DIR);
        if (!std::filesystem::exists("src/bin/brimlark-recorder")) GTEST_SKIP() << "run scripts/build-native.sh";
        app = std::make_unique<BrimlarkApp>(BrimlarkApp::Options{.dataFolder = home / "data", .hotKeys = keys});
        app->launch({"brimlark-test"});
    }
    void TearDown() override {
        RecordingCompleteCard::closeShared();
        PreviewCard::closeAll();
        if (app && app->recordingFlow()) app->recordingFlow()->dismissRecordingSurfaces();
        app.reset();
    }

    TemporaryFolder home{"record-from-menu"};
    std::shared_ptr<KeptHotKeys> keys = std::make_shared<KeptHotKeys>();
    std::unique_ptr<BrimlarkApp> app;
};

TEST_F(RecordFromMenuX11, AreaFromTheMenuIsRecordedIndexedAndTheHUDGoes) {
    const auto result = recordAreaThroughMenu(*app, {.fromX = 100, .fromY = 100, .toX = 740, .toY = 460, .seconds = 3});
    ASSERT_TRUE(result.moviePath) << result.failure;
    EXPECT_TRUE(result.hudGone);
    const Capture& capture = app->captureManager()->recentCaptures().front();
    EXPECT_EQ(capture.source, "area");
    EXPECT_EQ(capture.kind, CaptureKind::recording);
    // The saved recording is presented on the complete card, and no preview card opens for it.
    ASSERT_TRUE(RecordingCompleteCard::shared());
    EXPECT_EQ(RecordingCompleteCard::shared()->capture().path, *result.moviePath);
    EXPECT_TRUE(RecordingCompleteCard::shared()->window()->isVisible());
    EXPECT_TRUE(PreviewCard::openCards().empty());

    const std::string probe = brimlark::testing::runFfprobe(
        *result.moviePath, {"-select_streams", "v:0", "-show_entries", "stream=width,height:format=duration", "-of",
                            "default=noprint_wrappers=1"});
    EXPECT_NE(probe.find("width=640"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=360"), std::string::npos) << probe;
    const auto at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    EXPECT_GE(std::stod(probe.substr(at + 9)), 2.5) << "three seconds were recorded";
}

TEST_F(RecordFromMenuX11, AStopClickThatMissesTheHUDIsSaidAndTheRecordingIsStillSaved) {
    RecordAreaScript script{.fromX = 100, .fromY = 100, .toX = 740, .toY = 460, .seconds = 1, .timeLimitSeconds = 30};
    // The HUD out of the pointer's reach, as it was on a screen that shrank under it.
    script.whileRecording = [] { RecordingHUD::shared->window()->move(4000, 4000); };
    const auto result = recordAreaThroughMenu(*app, script);
    EXPECT_NE(result.failure.find("Stop click did not stop the recording"), std::string::npos) << result.failure;
    EXPECT_TRUE(result.moviePath) << "stopped from the menu instead, and saved";
    EXPECT_FALSE(app->captureManager()->activeRecording());
}

TEST_F(RecordFromMenuX11, WindowFromTheMenuRecordsThePickedWindowEvenWhileCovered) {
    // Two windows of another process; the second covers part of the first.
    QProcess fixture;
    fixture.start(SHELL_DEMO_PATH, {"pattern-windows", "2"});
    ASSERT_TRUE(fixture.waitForStarted());
    ASSERT_TRUE(brimlark::testing::waitFor([] {
        int found = 0;
        for (const auto& w : platform::currentShareableContent().windows)
            if (w.title == "Pattern 1" || w.title == "Pattern 2") ++found;
        return found == 2;
    }));
    const auto result = recordWindowThroughMenu(*app, {});
    fixture.kill();
    fixture.waitForFinished();
    ASSERT_TRUE(result.moviePath) << result.failure;
    EXPECT_EQ(app->captureManager()->recentCaptures().front().source, "window");

    // The middle bar of "Pattern 1" is magenta; the covering window's bar there is red.
    // Halfway through the movie, whatever its length: a loaded machine starts the helper late.
    const double length = std::stod(brimlark::testing::runFfprobe(
        *result.moviePath, {"-show_entries", "format=duration", "-of", "default=nw=1:nk=1"}));
    const auto frame = home / "frame.png";
    brimlark::testing::runFfmpeg({"-v", "error", "-ss", std::to_string(length / 2), "-i", *result.moviePath,
                                  "-frames:v", "1", "-y", frame.string()});
    const QImage picture(frame.c_str());
    ASSERT_FALSE(picture.isNull());
    const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() * 35 / 100);
    EXPECT_GT(middle.red(), 180);
    EXPECT_LT(middle.green(), 80);
    EXPECT_GT(middle.blue(), 180) << "the picked window's own pixels, not the one covering it";
}

TEST_F(RecordFromMenuX11, AnAreaScreenshotOpensItsCardWhoseCopyChipFillsTheXClipboard) {
    CaptureManager& manager = *app->captureManager();
    bool finished = false;
    manager.areaScreenshot({100, 100, 64, 48}, "area", [&] { finished = true; });
    ASSERT_TRUE(brimlark::testing::waitFor([&] {
        QCoreApplication::processEvents();
        return finished;
    }, std::chrono::seconds(60)));
    ASSERT_FALSE(manager.recentCaptures().empty());
    const Capture& shot = manager.recentCaptures().front();
    ASSERT_EQ(PreviewCard::openCards().size(), 1u);
    PreviewCard* card = PreviewCard::openCards().front();
    EXPECT_EQ(card->capture().path, shot.path);
    EXPECT_TRUE(card->window()->isVisible());
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(card->window()->geometry().bottomLeft(), visible.bottomLeft() + QPoint(20, -20));

    card->copyChip()->click();
    EXPECT_EQ(card->copyChip()->symbol(), "checkmark");
    const QImage copied = QImage::fromData(clipboardPNGFromX(), "PNG");
    EXPECT_EQ(copied.size(), QSize(64, 48));
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), QImage(QString::fromStdString(shot.path)).convertToFormat(QImage::Format_RGB32));
}

TEST_F(RecordFromMenuX11, TheRecordHotKeysOpenTheFlowAndCancel) {
    ASSERT_TRUE(keys->actions.count("recording"));
    ASSERT_TRUE(keys->actions.count("stopRecording"));
    keys->actions["recording"]();
    SelectionOverlayController& overlay = *app->selectionOverlay();
    ASSERT_TRUE(overlay.window());
    ASSERT_TRUE(RecordingHUD::shared);
    EXPECT_EQ(overlay.view()->model().style(), RecordingOverlayStyle::hudControlled);
    EXPECT_EQ(RecordingHUD::shared->mode(), RecordingHUDMode::idle);

    // The camera toggle shows the floating bubble with the synthetic camera.
    ASSERT_FALSE(WebcamBubbleWindow::shared());
    RecordingHUD::shared->bar()->cameraControl()->activate();
    ASSERT_TRUE(WebcamBubbleWindow::shared());
    EXPECT_TRUE(app->recordingHost()->webcamBubbleExists());

    // The HUD's close button ends the overlay, the HUD and the bubble with its camera.
    RecordingHUD::shared->bar()->closeButton()->activate();
    EXPECT_FALSE(overlay.window());
    EXPECT_FALSE(RecordingHUD::shared);
    EXPECT_FALSE(WebcamBubbleWindow::shared());
    keys->actions["stopRecording"]();  // nothing to stop: nothing happens
    EXPECT_FALSE(app->captureManager()->isPreparingRecording());
}

} // namespace
