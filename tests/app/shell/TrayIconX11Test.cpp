// The real application's tray icon docked in a real XEmbed tray (trayer) on the test X server: an
// area screenshot's overlay opens and closes, and the icon stays in the tray, mapped and whole.
#include "app/capture-setup/KeyableBorderlessWindow.h"
#include "app/capture-setup/SelectionOverlayController.h"
#include "app/capture-setup/SelectionOverlayView.h"
#include "app/shell/BrimlarkApp.h"

#include "NoHotKeys.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// What the X server says of one window: its size, whether it shows, and whether it sits inside
// another client's window rather than on the root, and then whether it fills that window.
struct ServerWindow {
    int width = 0;
    int height = 0;
    bool viewable = false;
    bool embedded = false;
    bool fillsParent = false;
};

class TrayIconX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X server";
        const QString trayer = QStandardPaths::findExecutable("trayer");
        ASSERT_FALSE(trayer.isEmpty()) << "trayer is missing: scripts/setup.sh installs it";
        display_ = XOpenDisplay(nullptr);
        ASSERT_TRUE(display_);
        tray_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tray_.start(trayer, {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                             "--height", "30", "--SetDockType", "true"});
        ASSERT_TRUE(tray_.waitForStarted());
        const Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
        ASSERT_TRUE(waitFor([&] { return XGetSelectionOwner(display_, selection) != None; }, std::chrono::seconds(30)))
            << "the tray did not start";
    }
    void TearDown() override {
        app_.reset();
        if (tray_.state() != QProcess::NotRunning) {
            tray_.terminate();
            if (!tray_.waitForFinished(10000)) tray_.kill();
            tray_.waitForFinished();
        }
        if (display_) XCloseDisplay(display_);
    }

    ServerWindow serverWindow(Window window) {
        ServerWindow facts;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window, &attributes)) return facts;
        facts.width = attributes.width;
        facts.height = attributes.height;
        facts.viewable = attributes.map_state == IsViewable;
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, window, &root, &parent, &children, &count)) facts.embedded = parent != root;
        if (children) XFree(children);
        XWindowAttributes slot;
        if (facts.embedded && XGetWindowAttributes(display_, parent, &slot))
            facts.fillsParent = slot.width == facts.width && slot.height == facts.height;
        return facts;
    }

    // The widget Qt docks into the tray for the icon.
    static QWidget* trayIconWidget() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) return widget;
        return nullptr;
    }

    bool settle(const std::function<bool()>& done) {
        return waitFor([&] {
            QCoreApplication::processEvents();
            return done();
        }, std::chrono::seconds(30));
    }

    Display* display_ = nullptr;
    QProcess tray_;
    TemporaryFolder home_{"tray-icon"};
    ScriptedPrompts prompts_;
    std::unique_ptr<BrimlarkApp> app_;
};

TEST_F(TrayIconX11, StaysWholeInTheTrayThroughAnAreaScreenshot) {
    app_ = std::make_unique<BrimlarkApp>(BrimlarkApp::Options{
        .dataFolder = home_ / "data", .hotKeys = std::make_shared<NoHotKeys>(), .alerts = &prompts_});
    app_->launch({"brimlark-test"});
    QWidget* icon = nullptr;
    ASSERT_TRUE(settle([&] {
        icon = trayIconWidget();
        if (!icon || !icon->isVisible()) return false;
        const ServerWindow docked = serverWindow(icon->winId());
        // Docked means laid out too: the tray reparents the icon first and sizes it to its slot
        // after, which under load can be a while later.
        return docked.embedded && docked.viewable && docked.width > 1 && docked.fillsParent;
    })) << "the icon was never docked in the tray";
    const ServerWindow before = serverWindow(icon->winId());

    app_->perform("startAreaScreenshot", "");
    SelectionOverlayController& overlay = *app_->selectionOverlay();
    ASSERT_TRUE(overlay.window());
    // Once the server shows the overlay it has also carried out every request made before it.
    ASSERT_TRUE(settle([&] { return overlay.window() && serverWindow(overlay.window()->winId()).viewable; }));
    const ServerWindow during = serverWindow(icon->winId());
    EXPECT_TRUE(during.viewable) << "the icon left the tray while the overlay is open";
    EXPECT_TRUE(during.embedded);

    overlay.view()->model().cancelSelection();
    ASSERT_FALSE(overlay.window());
    ServerWindow after;
    EXPECT_TRUE(settle([&] {
        after = serverWindow(icon->winId());
        return after.viewable && after.embedded && after.width == before.width && after.height == before.height;
    })) << "the icon's window is " << after.width << "x" << after.height << ", was " << before.width << "x"
        << before.height;
}

} // namespace
