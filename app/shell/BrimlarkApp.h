#pragma once
// The one application object: owns the long-lived services, runs the start-up in
// its fixed order, keeps the tray menu, the hot keys and the quit path, and
// presents capture failures. Main thread only. Its methods are split by concern:
// start-up (BrimlarkApp.cpp), menus, actions, quitting, and the self-tests.

#include "app/capture/CaptureManager.h"
#include "app/core/SettingsStore.h"
#include "app/recorder-client/RecorderHelper.h"
#include "app/shell/ShellLogic.h"
#include "app/shell/ShellMenuModel.h"
#include "app/shell/ShellServices.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace brimlark {

enum class HomeTab;

namespace platform {
class LinkOpener;
}
class AuthSessionStore;
class CloudAccount;
class CloudHosting;
class HomeWindowSurface;
class PostCaptureWorkflow;
class SettingsWindowController;
struct LaunchCheckServices;
class Prompts;
class SystemSignInClock;

class RecordingFlow;
class ScreenshotFlows;
class ShellRecordingHost;
class SelectionOverlayController;
class TerminationSignals;
class QuitDrain;

class BrimlarkApp final : public QObject, private LaunchSteps {
public:
    struct Options {
        std::optional<std::filesystem::path> dataFolder;     // none: the user's data folder
        std::shared_ptr<HotKeyRegistrar> hotKeys;            // none: hot keys are not available
        platform::LinkOpener* linkOpener;                    // none: the desktop's browser
        Prompts* alerts;                                     // none: modal dialogs
        // The cloud service's origin the launch check asks; none: no launch check. Only
        // the program itself names the real one, so no test or tool reaches it.
        std::optional<std::string> launchCheckOrigin;
        // Where the desktop shows no tray, open the home window at start so every action stays
        // reachable. The program sets it; tests and tools that embed the application leave it off.
        bool homeWindowWithoutTray;                          // false unless given
    };
    explicit BrimlarkApp(Options options = {});
    ~BrimlarkApp() override;

    // Start-up with the process arguments (program path first).
    void launch(const std::vector<std::string>& arguments);

    // The status menu as it would open now.
    std::vector<MenuItem> buildStatusMenu() const;
    MenuState menuState() const;
    void rebuildMenus();
    // Carries out a menu item's action.
    void perform(const std::string& action, const std::string& represented);

    // Menu Quit, signals and the session's end all come here.
    void requestQuit();

    // A later start of Brimlark on the same data folder asked this one to show itself
    // ("show": the Dashboard; "show-settings": its Settings). The reply line for that start.
    std::string answerSecondStart(const std::string& request);

    CaptureManager* captureManager() const { return captureManager_.get(); }
    // The recording flow and the overlay it opens (for tests and the demo tool).
    RecordingFlow* recordingFlow() const { return recordingFlow_; }
    ShellRecordingHost* recordingHost() const { return recordingHost_.get(); }
    SelectionOverlayController* selectionOverlay() const { return selectionOverlay_.get(); }
    // The cloud account (sign-in, sign-out, dashboard) and the windows it refreshes.
    CloudAccount* cloudAccount() const { return cloudAccount_.get(); }
    CloudHosting* cloudHosting() const { return cloudHosting_.get(); }
    // What happens to a capture once it is saved: routing, review windows, uploads and shares.
    PostCaptureWorkflow* postCaptureWorkflow() const { return postCapture_.get(); }

private:
    class Delegate;

    // Start-up steps.
    void loadSettings() override;
    void restoreWebcamCorner() override;
    void createRecorderHelper() override;
    void createAuthStore() override;
    void createCaptureManager() override;
    void observeScreenshotSaved() override;
    void createHotKeys() override;
    void writeSettingsBack() override;
    void runLaunchCheck() override;
    void finishUnfinishedUploads() override;
    void installCaptureHandlers() override;
    void createStatusItem() override;
    void registerHotKeys() override;
    void subscribeToCaptureDeviceChanges() override;
    void runSwitch(const LaunchSwitch& chosen) override;

    // Menus and actions.
    void sayOnceThatMenuNeedsTray();
    void captureFullScreen();
    void startAreaScreenshot();
    void startRecordingWithPreset(const std::string& raw);
    const Capture* captureFor(const std::string& path) const;
    void openRecentCapture(const Capture& capture);
    // The one alert service: the given one, else modal dialogs.
    Prompts& alerts();
    // A warning with the title as its message and an OK button.
    void showWarning(const std::string& title, const std::string& message);
    void showAbout();
    void saveSettingsAndRefresh();
    bool ensureCapturePermissionBeforeSelection();
    void showPermissionAlert(const std::string& title, const std::string& message);
    void captureManagerDidFail(const std::string& title, const std::string& message);
    void captureManagerDidChangeState();
    // The home window: made once, raised and activated, given the recents and the session.
    void openHomeDashboard();
    // Before the menu or the home window shows: what the command-line tools wrote to the
    // settings and the capture index since.
    void takeInOtherWriters();
    void showHomeLibrary();
    void selectHomeTab(HomeTab tab);
    void refreshHomeRecents();
    // The home window as signing in and out sees it; none before the window was first made.
    static HomeWindowSurface* homeWindowSurface();
    // Settings: the home window's tab shows the one settings content; the standalone window is
    // only for the recording configuration's gear (BrimlarkAppSettings.cpp).
    // The home window on its Settings tab, on the category with this id when one is named.
    void openSettingsTab(const std::string& category = {});
    QWidget* settingsTabContent();
    void showSettingsWindow();
    std::unique_ptr<SettingsWindowController> makeSettingsController();
    void refreshSettingsWindow();

    // Quitting.
    CaptureBusyState busyState() const;
    void willTerminate();
    // willTerminate, then the work still running is stopped (QuitDrain) before the process ends.
    void terminate();

    // Self-tests.
    void runSelfTestAndQuit();
    void runReviewSmokeTestAndQuit(const std::optional<std::string>& path);
    void finish(int status, const std::string& text, bool toError);

    Options options_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<AuthSessionStore> authStore_;
    std::unique_ptr<SystemSignInClock> signInClock_;
    std::unique_ptr<Prompts> dialogs_;
    std::unique_ptr<CloudAccount> cloudAccount_;
    std::unique_ptr<CloudHosting> cloudHosting_;
    std::unique_ptr<LaunchCheckServices> launchCheck_;
    std::unique_ptr<RecorderHelper> helper_;
    std::unique_ptr<SelectionOverlayController> selectionOverlay_;
    std::unique_ptr<ShellRecordingHost> recordingHost_;
    std::unique_ptr<CaptureManager> captureManager_;
    std::unique_ptr<PostCaptureWorkflow> postCapture_;  // uses the capture manager: goes first
    RecordingFlow* recordingFlow_ = nullptr;  // a child of this object
    std::unique_ptr<ScreenshotFlows> screenshotFlows_;
    std::shared_ptr<Delegate> delegate_;
    std::shared_ptr<HotKeyRegistrar> hotKeys_;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QPointer<QMenu> trayMenu_;
    TerminationSignals* signals_ = nullptr;
    QuitDrain* quitDrain_ = nullptr;  // a child of this object
    QuitCoordinator quit_;
    PermissionGate permission_;
    std::vector<HotKeyRow> registeredHotKeys_;  // the global shortcuts that hold their keys
    std::set<std::string> saidUnheldHotKeys_;   // "<name>\n<accelerator>" of each said on standard error
    bool saidMenuNeedsTray_ = false;
    // Why the data folder cannot keep the settings, found by the start's save; said once the start is done.
    std::optional<std::string> settingsNotKept_;
    std::vector<Capture> homeRecents_;  // what the home window was last given
};

// The running program's version and build, as the build set them.
std::string brimlarkVersion();
std::string brimlarkBuild();

} // namespace brimlark
