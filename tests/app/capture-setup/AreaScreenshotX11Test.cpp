// The area screenshot end to end on the test environment's X server: a known pattern on the
// screen, the overlay opened by the flow, a drag made with XTest, and the PNG the capture manager
// writes compared pixel by pixel with the pattern under the dragged area.
#include "app/capture-setup/ScreenshotFlows.h"
#include "app/capture-setup/SelectionOverlayView.h"
#include "app/capture/CaptureManager.h"
#include "app/core/SettingsStore.h"
#include "app/recorder-client/RecorderHelper.h"
#include "platform/desktop/Clipboard.h"
#include "platform/system/Permissions.h"

#include "support/FakeInput.h"
#include "support/TemporaryFolder.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace brimlark;
using brimlark::testing::FakeInput;
using brimlark::testing::TemporaryFolder;

namespace {

// Every pixel's colour tells where it is.
QRgb patternAt(int x, int y) { return qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4) | (y >> 8)); }

// A panel (not hidden by the flow) covering the screen with the pattern.
class PatternWindow : public QWidget {
public:
    // The colours repeat every 256 pixels in red and green, and blue tells the repeats apart: x =
    // 300, y = 200 gives red 300 - 256 = 44, green 200 and blue 1 × 16 = 16.
    explicit PatternWindow(const QRect& geometry)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), m_image(geometry.size(), QImage::Format_RGB32) {
        for (int y = 0; y < m_image.height(); ++y)
            for (int x = 0; x < m_image.width(); ++x) m_image.setPixel(x, y, patternAt(x, y));
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, m_image); }

private:
    QImage m_image;
};

// Answers every permission question with yes, so the flow never stops to ask and the result does
// not depend on the machine.
struct GrantedPermissions final : platform::PermissionProvider {
    platform::PermissionStatus status(platform::PermissionKind) override {
        return {platform::PermissionState::granted, ""};
    }
    platform::PermissionStatus request(platform::PermissionKind kind) override { return status(kind); }
};

TEST(AreaScreenshotX11, TheDraggedAreaIsWhatThePictureHolds) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    PatternWindow pattern(screen);
    pattern.show();
    // The pattern has to be on the screen before the flow takes its picture.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pattern));

    const TemporaryFolder home("area-screenshot");
    // All folders lie below the temporary home, which keeps the test away from the user's own
    // settings and pictures.
    SettingsStore store(home / "data/brimlark",
                        {.home = home.path().string(), .pictures = (home / "Pictures").string(),
                         .data = (home / "data").string()});
    RecorderHelper helper;
    platform::FakeClipboard clipboard;
    GrantedPermissions permissions;
    NotificationCenter notifications;
    // The manager gets pointers to the fakes, so they are declared before it and outlive it.
    CaptureManager manager(store, helper,
                           {.clipboard = &clipboard, .notifications = &notifications, .permissions = &permissions,
                            .home = home.path().string()});
    SelectionOverlayController overlay;
    auto services = ScreenshotFlows::applicationServices(overlay, manager, store, [] { return true; });
    int restored = 0;
    // Replaces the real restoring of windows by a counter, which tells the test that the flow has
    // come to its end.
    services.restoreAppChrome = [&](const ScreenshotFlows::HiddenWindows&) { ++restored; };
    std::optional<CaptureRect> confirmed;
    // The original function is copied first; the replacement below calls this copy, as going
    // through services again would make it call itself.
    auto open = services.openOverlay;
    services.openOverlay = [&, open](SelectionOverlayController::BeginOptions options,
                                     SelectionOverlayController::Completion completion) {
        open(std::move(options), [&, completion](std::optional<SelectionOverlayController::Outcome> outcome) {
            // The rectangle is noted before the outcome is moved on to the flow, since it must not
            // be read after that.
            if (outcome) confirmed = outcome->rect;
            completion(std::move(outcome));
        });
    };
    ScreenshotFlows flows(std::move(services));

    FakeInput input;
    input.moveTo(screen.x() + 50, screen.y() + 50);  // the overlay opens on the screen under the pointer
    flows.startAreaScreenshot();
    ASSERT_TRUE(overlay.window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.window()));
    // The drag goes from (100, 100) to (740, 460), which makes 640 × 360, with a stop on the way
    // so that it is seen as a movement.
    input.moveTo(100, 100);
    input.button(1, true);
    input.moveTo(400, 300);
    input.moveTo(740, 460);
    // Input arrives through the X server with a delay. Releasing the button before the last move
    // has been handled could confirm the 300-wide selection of the stop at x = 400.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.view() && overlay.view()->model().isRubberBanding() &&
                                             overlay.view()->model().currentSelection()->width == 640; }, 10000));
    input.button(1, false);

    ASSERT_TRUE(QTest::qWaitFor([&] { return restored == 1; }, 30000));
    ASSERT_EQ(confirmed, (CaptureRect{100, 100, 640, 360}));
    ASSERT_FALSE(manager.recentCaptures().empty());
    const Capture& capture = manager.recentCaptures().front();
    EXPECT_EQ(capture.source, "area");
    const QImage picture(QString::fromStdString(capture.path));
    ASSERT_EQ(picture.size(), QSize(640, 360));
    int wrong = 0;
    // Sampling every seventh pixel is enough, because neighbouring pixels differ in colour and a
    // shift by one pixel would spoil every sample. The offset of 100 is the start of the drag, and
    // the mask leaves alpha out of the comparison.
    for (int y = 0; y < 360; y += 7)
        for (int x = 0; x < 640; x += 7)
            if ((picture.pixel(x, y) & 0xFFFFFF) != (patternAt(100 + x, 100 + y) & 0xFFFFFF)) ++wrong;
    EXPECT_EQ(wrong, 0) << "corner pixel " << std::hex << picture.pixel(0, 0);
}

} // namespace
