// The recording configuration window's devices as the test environment has them: the sound
// server's sine microphone (and not its monitor), and the camera bubble on synthetic cameras:
// the picture mirrored, the camera already shown kept, another one replacing it, an unknown id,
// refused access and a camera that never starts.
#include "RecordingConfigFakes.h"

#include "app/capture-setup/RecordingConfigWebcamPreview.h"
#include "app/recorder-client/RecordingInputDevices.h"
#include "app/recorder-client/WebcamSessionStarter.h"
#include "support/LogCapture.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// Every line logged, the webcam's diagnostic lines among them.
QStringList logLines() {
    QStringList lines;
    for (const std::string& line : LogCapture::startingWith("")) lines << QString::fromStdString(line);
    return lines;
}

// Gives each test its own synthetic cameras, log capture and visible bubble. The bubble works on
// the fixture's permissions object, so a test can change its state after SetUp and the next start
// sees it.
class ConfigBubble : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("BRIMLARK_FAKE_CAMERAS", "fake0:Test Camera;fake1:Second Camera;flaky:Flaky Camera:fail=9;phone0:Phone:continuity;desk0:Desk View:deskView", 1);
        // Capturing begins before the bubble exists, so lines logged during its construction are
        // kept too.
        log.emplace();
        bubble = std::make_unique<RecordingConfigWebcamPreview>(permissions);
        bubble->setBubbleFrame(QRect(0, 0, 136, 136));
        bubble->show();
    }
    void TearDown() override {
        // The bubble goes first, while its cameras are still configured and its last log lines are
        // still captured.
        bubble.reset();
        log.reset();
        ::unsetenv("BRIMLARK_FAKE_CAMERAS");
    }

    // Declared before the bubble, which uses it, and therefore destroyed after it.
    FixedPermissions permissions;
    std::unique_ptr<RecordingConfigWebcamPreview> bubble;
    std::optional<LogCapture> log;
};

// The sum of the three channel differences, from 0 for equal colours to 765 for black against
// white; alpha is ignored. (200, 50, 150) and (190, 60, 150) are 20 apart.
int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

} // namespace

TEST(ConfigMicrophones, TheSineMicrophoneIsOfferedItsMonitorIsNot) {
    // Asks the real system services, so the test needs a sound server that already has the
    // brim_mic source.
    const auto microphones = RecordingConfigWindow::Services::system().microphones();
    const auto named = [&](const std::string& id) {
        return std::any_of(microphones.begin(), microphones.end(), [&](const AudioDevice& d) { return d.id == id; });
    };
    EXPECT_TRUE(named("brim_mic"));
    EXPECT_FALSE(named("brim_null.monitor"));
    // Comparing the two booleans checks both directions: brim_mic is marked as default and no
    // other device is.
    for (const auto& device : microphones) EXPECT_EQ(device.isDefault, device.id == "brim_mic") << device.id;
}

TEST_F(ConfigBubble, EveryCameraIsOfferedPhonesAndDeskViewsIncluded) {
    const std::vector<CameraChoice> expected = {{"fake0", "Test Camera"}, {"fake1", "Second Camera"},
                                                {"flaky", "Flaky Camera"}, {"phone0", "Phone"}, {"desk0", "Desk View"}};
    // The vectors are compared whole, so order counts and an extra camera fails. The flaky camera
    // is listed as well: being offered does not depend on being able to start.
    EXPECT_EQ(RecordingConfigWindow::Services::system().cameras(), expected);
}

// Walks along the middle row of the bubble and compares each shown pixel with the source picture
// at two places, the one a mirrored drawing would take it from and the one a plain drawing would.
TEST_F(ConfigBubble, TheCamerasPictureIsShownMirrored) {
    bubble->startOrReconfigure("fake0");
    ASSERT_TRUE(settle([&] { return !bubble->picture().isNull(); }));
    EXPECT_FALSE(bubble->isShowingPlaceholder());
    const QImage shown = bubble->grab().toImage();
    const QImage picture = bubble->picture().convertToFormat(QImage::Format_RGB32);
    const int side = 136, margin = RecordingConfigWebcamPreview::shadowMargin;
    // The larger ratio fills the square and crops the other direction. A 640 x 480 picture gets
    // max(0.2125, 0.2833) = 0.2833, becomes 181.3 wide and starts at left = 68 - 90.7 = -22.7.
    const double scale = std::max(double(side) / picture.width(), double(side) / picture.height());
    const double left = side / 2.0 - picture.width() * scale / 2;  // the picture cropped to fill
    const int row = int(picture.height() / 2.0);
    int mirroredMatches = 0, plainMatches = 0, samples = 0;
    for (int bx = 24; bx <= 112; bx += 4) {
        // The pixel's centre bx + 0.5 is reflected to side - 0.5 - bx before it is mapped back
        // into the picture. With 640 x 480 and bx = 24 that gives column 473, while the plain
        // mapping below gives 166.
        const int mirroredX = int((side - 0.5 - bx - left) / scale);
        const int plainX = int((bx + 0.5 - left) / scale);
        // Only where the picture is even around both places: no bar edge, no square's edge.
        const auto even = [&](int x) {
            return distance(picture.pixel(std::max(0, x - 4), row), picture.pixel(std::min(picture.width() - 1, x + 4), row)) < 30;
        };
        if (!even(mirroredX) || !even(plainX)) continue;
        ++samples;
        // The grabbed widget includes the shadow margin around the bubble, so bubble coordinates
        // are shifted by it.
        const QRgb pixel = shown.pixel(margin + bx, margin + side / 2);
        if (distance(pixel, picture.pixel(mirroredX, row)) < 60) ++mirroredMatches;
        if (distance(pixel, picture.pixel(plainX, row)) < 60) ++plainMatches;
    }
    // Of the 23 positions tried at least 9 must survive the evenness filter; with none left, the
    // equality below would hold as 0 == 0.
    ASSERT_GT(samples, 8);
    EXPECT_EQ(mirroredMatches, samples);
    EXPECT_LT(plainMatches, samples) << "the unmirrored picture would not match everywhere";
}

// The session id tells whether a start was a restart: it stays the same when the shown camera is
// asked for again, changes with another camera, and is 0 when there is no session.
TEST_F(ConfigBubble, TheShownCameraKeepsItsSessionAnotherReplacesIt) {
    bubble->startOrReconfigure("fake0");
    const std::uint64_t first = bubble->sessionID();
    ASSERT_NE(first, 0u);
    bubble->startOrReconfigure("fake0");
    EXPECT_EQ(bubble->sessionID(), first);
    bubble->startOrReconfigure("fake1");
    EXPECT_NE(bubble->sessionID(), first);
    EXPECT_EQ(bubble->currentDeviceID(), "fake1");
    EXPECT_TRUE(WebcamSessionStarter::isSuperseded(first));
    // The id "default" resolves to the first configured camera, so it replaces fake1 here instead
    // of keeping it.
    bubble->startOrReconfigure("default");
    EXPECT_EQ(bubble->currentDeviceID(), "fake0");
    bubble->teardown();
    EXPECT_TRUE(bubble->isShowingPlaceholder());
    EXPECT_EQ(bubble->sessionID(), 0u);
}

TEST_F(ConfigBubble, AnUnknownIdShowsThePlaceholderAndNoOtherCamera) {
    bubble->startOrReconfigure("ghost");
    EXPECT_TRUE(bubble->isShowingPlaceholder());
    EXPECT_FALSE(bubble->currentDeviceID());
    EXPECT_TRUE(logLines().contains("[webcam] config preview: no camera resolves for id=ghost")) << logLines().join("\n").toStdString();
}

TEST_F(ConfigBubble, RefusedAccessShowsThePlaceholderSilently) {
    permissions.state = platform::PermissionState::denied;
    bubble->startOrReconfigure("fake0");
    EXPECT_TRUE(bubble->isShowingPlaceholder());
    EXPECT_EQ(bubble->sessionID(), 0u);
    // Unlike an unknown id, a refusal leaves no log line.
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join("\n").toStdString();

    permissions.state = platform::PermissionState::notDetermined;  // asked, then still not granted
    bubble->startOrReconfigure("fake0");
    // The counter runs over the whole test, so exactly 1 also shows that the denied start above
    // asked for nothing.
    ASSERT_TRUE(settle([&] { return permissions.requests == 1; }));
    // Gives an answer still waiting in the event queue the chance to start a session before the
    // check that none exists.
    QCoreApplication::processEvents();
    EXPECT_EQ(bubble->sessionID(), 0u);
}

TEST_F(ConfigBubble, ACameraThatNeverStartsEndsInThePlaceholder) {
    bubble->startOrReconfigure("flaky");
    // The placeholder stays away while attempts are still being made and appears only once they
    // are used up.
    EXPECT_FALSE(bubble->isShowingPlaceholder());
    // Three attempts with two pauses of 0.8 s take at least 1.6 s, so the limit of 30 s leaves
    // ample room on a slow machine.
    ASSERT_TRUE(settle([&] { return bubble->isShowingPlaceholder(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(bubble->currentDeviceID());
    // Read only after the placeholder has appeared, when the lines of all three attempts have been
    // written. This local list hides the fixture's log capture of the same name.
    const QStringList log = logLines();
    for (const char* line : {"[webcam] Flaky Camera: not running after startRunning (attempt 1); retrying in 0.8s",
                             "[webcam] Flaky Camera: not running after startRunning (attempt 2); retrying in 0.8s",
                             "[webcam] Flaky Camera: session failed to start after 3 attempts; showing placeholder"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.join("\n").toStdString();
}
