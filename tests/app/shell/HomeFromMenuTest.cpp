// The real application and its home window on the X server: without a tray the window opens at
// start, the menu's Dashboard brings it back, and a screenshot taken while it is open joins its
// recent list.

#include "app/home/HomeWindow.h"
#include "app/shell/BrimlarkApp.h"

#include "NoHotKeys.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// Runs the event loop by hand until `done` holds. The condition is tested before the clock, so one
// that already holds returns true without handling an event. Each turn spends about 20 ms at most
// on events, and false means that the time ran out.
bool settle(const std::function<bool()>& done, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

TEST(HomeFromMenu, OpensWithoutATrayFromTheDashboardAndShowsNewScreenshots) {
    // Both skips come before the application is built. The window's opening at start depends on
    // there being no tray, so a display with one could not meet the first expectation.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X server";
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this display has a tray";
    TemporaryFolder home{"home-from-menu"};
    ScriptedPrompts prompts;
    BrimlarkApp app({.dataFolder = home / "data",
                     .hotKeys = std::make_shared<NoHotKeys>(),
                     .alerts = &prompts,
                     .homeWindowWithoutTray = true});
    app.launch({"brimlark-test"});
    ASSERT_TRUE(settle([] { return HomeWindow::shared() && HomeWindow::shared()->isVisible(); }));
    HomeWindow& window = *HomeWindow::shared();
    // Closing must only hide the window: `window` is used to the end of the test, and the
    // Dashboard item is expected to show this same object again.
    window.close();
    ASSERT_FALSE(window.isVisible());

    const auto menu = app.buildStatusMenu();
    const MenuItem* dashboard = findMenuItem(menu, "Dashboard");
    ASSERT_TRUE(dashboard);
    EXPECT_TRUE(dashboard->enabled);
    // The action and its argument come from the menu item itself, so the test follows what a click
    // would send.
    app.perform(dashboard->action, dashboard->represented);
    EXPECT_EQ(HomeWindow::shared(), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.recentCaptures(), app.captureManager()->recentCaptures());

    // Counted beforehand so that the wait looks for exactly one more capture, whatever the list
    // already holds.
    const std::size_t before = window.recentCaptures().size();
    app.perform("captureFullScreen", "");
    // The capture completes while events are handled. If it does not, the last alert, if there was
    // one, is printed as the likely reason.
    ASSERT_TRUE(settle([&] { return window.recentCaptures().size() == before + 1; }))
        << (prompts.alerts.empty() ? std::string() : prompts.alerts.back().message.toStdString());
    const Capture& shot = window.recentCaptures().front();
    EXPECT_EQ(shot.kind, CaptureKind::screenshot);
    bool listed = false;
    // The data list alone would not prove that the screenshot is displayed, so the rows of the
    // current tab are searched for its path.
    for (auto* row : window.currentTabView()->findChildren<RecentRecordingRow*>()) {
        listed = listed || row->capture().path == shot.path;
    }
    EXPECT_TRUE(listed);
    EXPECT_TRUE(settle([&] { return window.isVisible(); }));  // back after the capture hid it
}
