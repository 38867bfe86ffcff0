#pragma once
// The two screenshots the menus and hot keys start: an area picked in the selection overlay, and
// the full screen at once. Both first make sure of the screen-recording permission, hide the
// application's ordinary windows so no settings, home or review window shows in the picture, and
// bring them back behind the other windows once the screenshot tool has ended. Main thread.

#include "SelectionOverlayController.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace brimlark {

class CaptureManager;
class SettingsStore;

// What the hide decision needs to know of one top-level window.
struct AppWindowFacts {
    bool visible = false;
    int level = 0;        // 0 for ordinary windows
    bool isPanel = false; // tool windows, popups, the tray icon and other auxiliary surfaces
    bool operator==(const AppWindowFacts&) const = default;
};
// The indexes, in order, of the windows a screenshot hides: visible ordinary windows at level 0.
std::vector<std::size_t> windowsToHide(const std::vector<AppWindowFacts>& windows);
// The facts of a live widget (its level from a "windowLevel" property, else 3 when it stays on top).
AppWindowFacts factsOf(const QWidget* window);

// Smaller selections than this (in either direction) take no screenshot.
constexpr double kMinimumScreenshotSide = 8;

class ScreenshotFlows : public QObject {
    Q_OBJECT
public:
    using HiddenWindows = std::vector<QPointer<QWidget>>;
    using Finished = std::function<void()>;

    struct Services {
        std::function<bool()> ensureCapturePermission;
        std::function<void(SelectionOverlayController::BeginOptions, SelectionOverlayController::Completion)> openOverlay;
        std::function<void(const CaptureRect&, const std::string& source, Finished)> areaScreenshot;
        std::function<void(const std::string& source, Finished)> fullScreenScreenshot;
        std::function<bool()> showSelectionButtons;
        std::function<HiddenWindows()> hideAppChrome;             // none: hideAppChromeForCapture
        std::function<void(const HiddenWindows&)> restoreAppChrome;  // none: restoreAppChromeAfterCapture
        std::function<void()> deactivateApplication;               // none: nothing to do
    };
    // The services of the running application: this overlay, capture manager and settings, and
    // the shell's permission check.
    static Services applicationServices(SelectionOverlayController& overlay, CaptureManager& captureManager,
                                        SettingsStore& settings, std::function<bool()> ensureCapturePermission);

    explicit ScreenshotFlows(Services services, QObject* parent = nullptr);

    void startAreaScreenshot();
    void captureFullScreen();

    // Orders out the application's visible ordinary windows, in order, and returns them.
    static HiddenWindows hideAppChromeForCapture();
    // Shows them again behind the other windows, without activating any.
    static void restoreAppChromeAfterCapture(const HiddenWindows& windows);

private:
    HiddenWindows hide();
    void restore(const HiddenWindows& windows);

    Services m_services;
};

} // namespace brimlark
