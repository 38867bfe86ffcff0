/*
 * Runs an area or full-screen screenshot from permission check to the return of the application's
 * windows. Either flow hides the windows first and carries the list of hidden ones inside a
 * callback, which the capture service receives as its finished handler; when no capture is
 * started, the flow calls it directly. The work goes through the functions in Services, so a flow
 * can run with some of them unset, and applicationServices binds them to the real overlay, capture
 * manager and settings. Choosing the windows is split into gathering facts from live widgets and a
 * pure decision on those facts.
 */
#include "ScreenshotFlows.h"

#include "app/capture/CaptureManager.h"
#include "app/controls/Theme.h"
#include "app/core/SettingsStore.h"

#include <QApplication>

namespace brimlark {

namespace {

constexpr const char* kAreaSource = "area";
constexpr const char* kFullScreenSource = "manual-full-screen";
constexpr int kFloatingLevel = 3;

// Compared for equality because Qt's window types share bits, so testing single flags would match
// other types too. Qt::Dialog is not listed, so a dialog counts as an ordinary window and is
// hidden.
bool isPanelType(Qt::WindowType type) {
    return type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen ||
           type == Qt::Drawer || type == Qt::Sheet;
}

} // namespace

std::vector<std::size_t> windowsToHide(const std::vector<AppWindowFacts>& windows) {
    std::vector<std::size_t> hidden;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i].visible && windows[i].level == 0 && !windows[i].isPanel) hidden.push_back(i);
    return hidden;
}

AppWindowFacts factsOf(const QWidget* window) {
    AppWindowFacts facts;
    facts.visible = window->isVisible();
    // A window that bypasses the window manager is placed by someone else: the tray icon is one,
    // docked into the desktop's tray. Hiding it unmaps it from the tray, which then shrinks its
    // slot to nothing and does not grow it again when the icon is shown.
    facts.isPanel = isPanelType(window->windowType()) || window->windowFlags().testFlag(Qt::BypassWindowManagerHint);
    // A valid property wins over the stay-on-top flag, even with the value 0: such a window counts
    // as ordinary and is hidden although it stays on top.
    const QVariant level = window->property("windowLevel");
    if (level.isValid())
        facts.level = level.toInt();
    else if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        facts.level = kFloatingLevel;
    return facts;
}

ScreenshotFlows::Services ScreenshotFlows::applicationServices(SelectionOverlayController& overlay,
                                                               CaptureManager& captureManager,
                                                               SettingsStore& settings,
                                                               std::function<bool()> ensureCapturePermission) {
    // The lambdas may be called after the overlay or the manager has been deleted, so they hold
    // guarded pointers and check them at each call.
    QPointer<SelectionOverlayController> weakOverlay(&overlay);
    QPointer<CaptureManager> weakManager(&captureManager);
    Services services;
    services.ensureCapturePermission = std::move(ensureCapturePermission);
    services.openOverlay = [weakOverlay](SelectionOverlayController::BeginOptions options,
                                         SelectionOverlayController::Completion completion) {
        if (weakOverlay) weakOverlay->begin(std::move(options), std::move(completion));
    };
    services.areaScreenshot = [weakManager](const CaptureRect& rect, const std::string& source, Finished finished) {
        if (weakManager) weakManager->areaScreenshot(rect, source, std::move(finished));
    };
    services.fullScreenScreenshot = [weakManager](const std::string& source, Finished finished) {
        if (weakManager) weakManager->fullScreenScreenshot(source, std::move(finished));
    };
    // Held by reference and read at each call, so a changed setting applies to the next
    // screenshot. The settings store must outlive these services.
    services.showSelectionButtons = [&settings] { return settings.settings().showSelectionButtons; };
    return services;
}

ScreenshotFlows::ScreenshotFlows(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {}

ScreenshotFlows::HiddenWindows ScreenshotFlows::hide() {
    return m_services.hideAppChrome ? m_services.hideAppChrome() : hideAppChromeForCapture();
}

void ScreenshotFlows::restore(const HiddenWindows& windows) {
    if (m_services.restoreAppChrome)
        m_services.restoreAppChrome(windows);
    else
        restoreAppChromeAfterCapture(windows);
}

void ScreenshotFlows::startAreaScreenshot() {
    assertMainThread();
    // Asked before anything is hidden, so a refusal leaves the windows as they were. An unset
    // check counts as permission given.
    if (m_services.ensureCapturePermission && !m_services.ensureCapturePermission()) return;
    HiddenWindows hidden = hide();

    SelectionOverlayController::BeginOptions options;
    options.mode = SelectionMode::screenshot;
    options.showButtons = m_services.showSelectionButtons && m_services.showSelectionButtons();
    options.style = RecordingOverlayStyle::classicIsland;
    options.initialAspectPreset = AspectRatioPreset::any;

    QPointer<ScreenshotFlows> weakSelf(this);
    // Takes its own copy of the hidden list, since it may run long after startAreaScreenshot has
    // returned. The list holds QPointers, so a window deleted in between reads as null.
    auto completion = [weakSelf, hidden](std::optional<SelectionOverlayController::Outcome> outcome) {
        if (!weakSelf) return;
        const auto bringBack = [weakSelf, hidden] {
            if (!weakSelf) return;
            // Deactivation comes before the windows return, so it does not act on windows just
            // shown.
            if (weakSelf->m_services.deactivateApplication) weakSelf->m_services.deactivateApplication();
            weakSelf->restore(hidden);
        };
        // A cancelled overlay gives no outcome and goes straight to bringBack, as does a selection
        // of 300 by 7, whose height is under 8.
        if (outcome && outcome->rect.width >= kMinimumScreenshotSide && outcome->rect.height >= kMinimumScreenshotSide &&
            weakSelf->m_services.areaScreenshot) {
            // The windows stay hidden while the capture runs; the service brings them back by
            // calling its finished handler. Restoring here as well could put them in the picture.
            weakSelf->m_services.areaScreenshot(outcome->rect, kAreaSource, bringBack);
            return;
        }
        bringBack();
    };
    if (m_services.openOverlay)
        m_services.openOverlay(std::move(options), std::move(completion));
    else
        completion(std::nullopt);
}

void ScreenshotFlows::captureFullScreen() {
    assertMainThread();
    if (m_services.ensureCapturePermission && !m_services.ensureCapturePermission()) return;
    HiddenWindows hidden = hide();
    QPointer<ScreenshotFlows> weakSelf(this);
    auto bringBack = [weakSelf, hidden] {
        if (weakSelf) weakSelf->restore(hidden);
    };
    if (m_services.fullScreenScreenshot)
        m_services.fullScreenScreenshot(kFullScreenSource, bringBack);
    else
        bringBack();
}

ScreenshotFlows::HiddenWindows ScreenshotFlows::hideAppChromeForCapture() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    std::vector<AppWindowFacts> facts;
    // Facts are gathered for all windows before the first is hidden, so hiding one can't alter the
    // decision on another. They keep the order of the widget list, which lets an index from
    // windowsToHide address both.
    for (const QWidget* window : windows) facts.push_back(factsOf(window));
    HiddenWindows hidden;
    for (const std::size_t index : windowsToHide(facts)) {
        QWidget* window = windows.at(static_cast<qsizetype>(index));
        window->hide();
        hidden.emplace_back(window);
    }
    return hidden;
}

void ScreenshotFlows::restoreAppChromeAfterCapture(const HiddenWindows& windows) {
    for (const auto& window : windows) {
        if (!window) continue;  // closed meanwhile
        // The attribute is forced on only around show(), so that the window does not take the
        // focus, and then put back to its earlier value: a window that had it set keeps it, the
        // others lose it again.
        const bool showsActivated = !window->testAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window->show();
        window->lower();
        window->setAttribute(Qt::WA_ShowWithoutActivating, !showsActivated);
    }
}

} // namespace brimlark
