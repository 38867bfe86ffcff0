// The area and full-screen screenshot flows with stand-in services, and which of the
// application's windows a screenshot hides.
#include "app/capture-setup/ScreenshotFlows.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace brimlark;
using Outcome = SelectionOverlayController::Outcome;

namespace {

// Checks the screenshot flows without a real overlay or capture tool: a harness supplies the
// services, notes each action in a log and parks the callbacks it is given. A test then plays the
// outside world by hand, first ending the overlay with a rectangle or with nothing, then ending
// the capture, and compares the log along the way, so the order of hiding, capturing and restoring
// is what counts. Window hiding is checked separately, first on plain facts and then on live Qt
// widgets.
TEST(ScreenshotFlows, OnlyVisibleOrdinaryWindowsAreHidden) {
    // Entries 1, 2 and 3 each differ from entry 0 in one field only, so one field alone is enough
    // to leave a window out.
    const std::vector<AppWindowFacts> windows{
        {true, 0, false}, {true, 3, false}, {true, 0, true}, {false, 0, false}, {true, 0, false}};
    EXPECT_EQ(windowsToHide(windows), (std::vector<std::size_t>{0, 4}));
    EXPECT_TRUE(windowsToHide({}).empty());
}

TEST(ScreenshotFlows, LiveOrdinaryWindowsAreHiddenAndComeBack) {
    // hidden is never shown, so the last check proves that restoring shows the listed windows and
    // not whatever happens to be invisible.
    QWidget first, floating(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), panel(nullptr, Qt::Tool), second, hidden;
    // Placed by someone other than the window manager, as the tray icon is in the desktop's tray.
    QWidget docked(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    for (QWidget* w : {&first, &floating, &panel, &second, &docked}) w->show();
    const auto list = ScreenshotFlows::hideAppChromeForCapture();
    // Qt keeps its top-level windows in no particular order, so neither does the list.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE((list[0] == &first && list[1] == &second) || (list[0] == &second && list[1] == &first));
    EXPECT_FALSE(first.isVisible());
    EXPECT_TRUE(floating.isVisible());
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(docked.isVisible());
    ScreenshotFlows::restoreAppChromeAfterCapture(list);
    EXPECT_TRUE(first.isVisible());
    EXPECT_TRUE(second.isVisible());
    EXPECT_FALSE(hidden.isVisible());
}

// The service lambdas hold this, so a harness must outlive the flows built from it and must not be
// moved; the tests declare it first.
struct Harness {
    std::vector<std::string> log;
    bool permitted = true;
    bool showButtons = false;
    std::optional<SelectionOverlayController::BeginOptions> opened;
    SelectionOverlayController::Completion overlayCompletion;
    // Empty until a capture starts; calling it plays the end of the capture tool.
    ScreenshotFlows::Finished pendingCapture;
    std::vector<std::pair<std::string, CaptureRect>> captures;

    ScreenshotFlows::Services services() {
        ScreenshotFlows::Services s;
        s.ensureCapturePermission = [this] { return permitted; };
        s.showSelectionButtons = [this] { return showButtons; };
        s.openOverlay = [this](SelectionOverlayController::BeginOptions options,
                               SelectionOverlayController::Completion completion) {
            log.push_back("overlay");
            opened = std::move(options);
            overlayCompletion = std::move(completion);
        };
        s.areaScreenshot = [this](const CaptureRect& rect, const std::string& source, ScreenshotFlows::Finished done) {
            log.push_back("capture " + source);
            captures.push_back({source, rect});
            pendingCapture = std::move(done);
        };
        s.fullScreenScreenshot = [this](const std::string& source, ScreenshotFlows::Finished done) {
            log.push_back("capture " + source);
            pendingCapture = std::move(done);
        };
        s.hideAppChrome = [this] {
            log.push_back("hide");
            return ScreenshotFlows::HiddenWindows{};
        };
        s.restoreAppChrome = [this](const ScreenshotFlows::HiddenWindows&) { log.push_back("restore"); };
        s.deactivateApplication = [this] { log.push_back("deactivate"); };
        return s;
    }
};

TEST(ScreenshotFlows, AnAreaScreenshotCapturesBigEnoughSelectionsAndRestoresAfterTheTool) {
    struct Case {
        const char* name;
        std::optional<CaptureRect> rect;
        std::vector<std::string> beforeTheToolEnds;
    };
    // One short side is enough to drop a selection: 5 by 200 ends just like a cancel, with no
    // capture, while 8 by 8 goes through.
    const std::vector<Case> cases{
        {"captured", CaptureRect{10, 20, 640, 360}, {"hide", "overlay", "capture area"}},
        {"8 by 8", CaptureRect{10, 20, 8, 8}, {"hide", "overlay", "capture area"}},
        {"5 by 200", CaptureRect{10, 20, 5, 200}, {"hide", "overlay", "deactivate", "restore"}},
        {"cancelled", std::nullopt, {"hide", "overlay", "deactivate", "restore"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.showButtons = true;
        ScreenshotFlows flows(h.services());
        flows.startAreaScreenshot();
        // Without an opened overlay the completion below would be an empty std::function, which
        // throws when called.
        ASSERT_TRUE(h.opened);
        EXPECT_EQ(h.opened->mode, SelectionMode::screenshot);
        EXPECT_TRUE(h.opened->showButtons);
        EXPECT_FALSE(h.opened->initialRect);
        h.overlayCompletion(c.rect ? std::optional<Outcome>(Outcome{*c.rect, std::nullopt}) : std::nullopt);
        // The tool has not ended yet, so a captured case must not show a restore here, while a
        // dropped one already has.
        EXPECT_EQ(h.log, c.beforeTheToolEnds);
        if (h.pendingCapture) {
            EXPECT_EQ(h.captures.front().second, *c.rect);
            h.pendingCapture();
            EXPECT_EQ(h.log.back(), "restore");
        }
    }
}

TEST(ScreenshotFlows, FullScreenSendsItsSourceAndPermissionRefusalStopsBoth) {
    Harness h;
    ScreenshotFlows flows(h.services());
    flows.captureFullScreen();
    EXPECT_EQ(h.log, (std::vector<std::string>{"hide", "capture manual-full-screen"}));
    h.pendingCapture();
    EXPECT_EQ(h.log.back(), "restore");  // no deactivation here

    // The log stays empty only if permission is asked for before the windows are hidden or the
    // overlay opens.
    Harness refused;
    refused.permitted = false;
    ScreenshotFlows refusedFlows(refused.services());
    refusedFlows.startAreaScreenshot();
    refusedFlows.captureFullScreen();
    EXPECT_TRUE(refused.log.empty());
}

} // namespace
