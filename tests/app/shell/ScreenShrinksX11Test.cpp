// A screen that gets smaller under the application, on an X server of the test's own whose size is
// set by hand (as a virtual screen's is: Qt goes on reporting the size it first saw). An area
// recording through the menu, the overlay and the HUD with XTest and the real recorder helper: the
// HUD, the camera bubble and the processing pill come onto what is left of the screen, the HUD's
// Stop click stops the recording, the movie is black where its area lies off the screen, and the
// complete card is placed on the screen and follows it when it shrinks again. And an application
// object ended with its HUD still shown takes the HUD with it.
#include "NoHotKeys.h"
#include "RecordAreaScript.h"

#include "app/core/SettingsStore.h"
#include "app/recording-surfaces/FloatingSurface.h"
#include "app/recording-surfaces/PreviewCard.h"
#include "app/recording-surfaces/ProcessingHUDController.h"
#include "app/recording-surfaces/RecordingCompleteCard.h"
#include "app/recording-surfaces/RecordingHUD.h"
#include "app/recording-surfaces/WebcamBubbleWindow.h"
#include "app/shell/RecordingFlow.h"
#include "platform/display/PrimaryScreen.h"
#include "platform/system/Process.h"

#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

using namespace brimlark;
using brimlark::testing::KeptHotKeys;
using brimlark::testing::TemporaryFolder;
using namespace std::chrono_literals;

namespace {

// Sets the screen's size by hand; Xvfb takes it but answers with an error, so the size tells.
bool resizeScreen(int width, int height) {
    platform::runProcess("xrandr", {"--fb", std::to_string(width) + "x" + std::to_string(height)},
                         platform::ProcessOptions{.timeout = 30s});
    const auto now = platform::allScreensPixels();
    return now && now->width == width && now->height == height;
}

// The surfaces shown now that do not lie wholly within `screen`, by title.
std::vector<std::string> surfacesOff(const QRect& screen) {
    std::vector<std::string> off;
    for (const FloatingSurface* surface : SurfaceStack::orderedSurfaces())
        if (!screen.contains(surface->geometry())) off.push_back(surface->windowTitle().toStdString());
    return off;
}

// The lightest and the darkest luma in a block of the picture.
std::pair<int, int> lightestAndDarkest(const QImage& picture, const QRect& block) {
    int lightest = 0, darkest = 255;
    for (int y = block.top(); y <= block.bottom(); ++y)
        for (int x = block.left(); x <= block.right(); ++x) {
            const int luma = qGray(picture.pixel(x, y));
            lightest = std::max(lightest, luma);
            darkest = std::min(darkest, luma);
        }
    return {lightest, darkest};
}

class ScreenShrinksX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
        // The development build of the recorder helper is found from the source folder.
        std::filesystem::current_path(BRIMLARK_SOURCE_DIR);
        if (!std::filesystem::exists("src/bin/brimlark-recorder")) GTEST_SKIP() << "run scripts/build-native.sh";
        // The camera is on, so the bubble shows with the recording (the synthetic camera).
        SettingsStore store(home / "data", UserFolders::current());
        AppSettings settings = store.settings();
        settings.recordingWebcamEnabled = true;
        store.save(settings);
        app = std::make_unique<BrimlarkApp>(BrimlarkApp::Options{.dataFolder = home / "data", .hotKeys = keys});
        app->launch({"brimlark-test"});
    }
    void TearDown() override {
        ProcessingHUDController::shared().close();
        RecordingCompleteCard::closeShared();
        PreviewCard::closeAll();
        if (app && app->recordingFlow()) app->recordingFlow()->dismissRecordingSurfaces();
        app.reset();
        // A HUD left by a failure goes while the application does not: at the process's exit it would crash.
        RecordingHUD::shared.reset();
    }

    TemporaryFolder home{"screen-shrinks"};
    std::shared_ptr<KeptHotKeys> keys = std::make_shared<KeptHotKeys>();
    std::unique_ptr<BrimlarkApp> app;
};

TEST_F(ScreenShrinksX11, AnAreaRecordingGoesOnStoppableWithBlackOffTheScreenAndItsSurfacesOnIt) {
    // A light window under the whole screen: its picture goes on past a smaller screen's edge.
    QWidget light(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    light.setAutoFillBackground(true);
    light.setPalette(QPalette(QColor(230, 200, 60)));
    light.setGeometry(0, 0, 1920, 1080);
    light.show();

    // The area 900,500 640x360: after the change 380x220 of it is still on the screen.
    RecordAreaScript script{.fromX = 900, .fromY = 500, .toX = 1540, .toY = 860, .seconds = 3};
    std::vector<std::string> offAfterChange{"none checked"};
    bool bubbleShown = false;
    script.whileRecording = [&] {
        bubbleShown = WebcamBubbleWindow::shared() != nullptr;
        // The pill as the finish shows it, at the bottom of the larger screen.
        ProcessingHUDController::shared().show(QStringLiteral("Finishing recording…"));
        ASSERT_TRUE(resizeScreen(1280, 720));
        waitUntil([] { return surfacesOff({0, 0, 1280, 720}).empty(); }, 60);
        offAfterChange = surfacesOff({0, 0, 1280, 720});
        ProcessingHUDController::shared().close();
    };
    const auto result = recordAreaThroughMenu(*app, script);
    EXPECT_TRUE(bubbleShown);
    EXPECT_EQ(offAfterChange, std::vector<std::string>{}) << "surfaces left off the smaller screen";
    ASSERT_TRUE(result.moviePath) << result.failure;
    EXPECT_TRUE(result.hudGone);

    // The complete card is placed on the screen there is, and follows it when it shrinks again.
    ASSERT_TRUE(RecordingCompleteCard::shared());
    const QWidget* card = RecordingCompleteCard::shared()->window();
    EXPECT_TRUE(QRect(0, 0, 1280, 720).contains(card->geometry())) << card->geometry().y();
    ASSERT_TRUE(resizeScreen(1024, 576));
    EXPECT_TRUE(waitUntil([card] { return QRect(0, 0, 1024, 576).contains(card->geometry()); }, 60))
        << card->geometry().y();

    // The last picture: the area where the screen still shows it (the bubble at its bottom left),
    // black past the screen's edge (x from 1280, y from 720: 380 and 220 into the 640x360 movie).
    const auto frame = home / "last.png";
    brimlark::testing::runFfmpeg({"-v", "error", "-sseof", "-0.5", "-i", *result.moviePath, "-frames:v", "1", "-y",
                                  frame.string()});
    const QImage picture(QString::fromStdString(frame.string()));
    ASSERT_EQ(picture.size(), QSize(640, 360));
    EXPECT_GT(lightestAndDarkest(picture, {200, 10, 160, 60}).second, 120) << "the light window on the screen";
    EXPECT_LT(lightestAndDarkest(picture, {396, 0, 244, 360}).first, 24) << "right of the screen's edge";
    EXPECT_LT(lightestAndDarkest(picture, {0, 236, 640, 124}).first, 24) << "below the screen's edge";
}

TEST_F(ScreenShrinksX11, AnApplicationEndedWithItsHUDShownTakesTheHUDWithIt) {
    keys->actions["recording"]();  // the overlay and the idle HUD
    ASSERT_TRUE(RecordingHUD::shared);
    app.reset();
    // A HUD left behind was destroyed at the process's exit, after the application's windows were
    // gone: a tool that gave up while recording ended with a crash.
    EXPECT_FALSE(RecordingHUD::shared);
}

} // namespace
