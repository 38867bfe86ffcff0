// Start-up: the services in their fixed order, then the start switch.
#include "app/shell/BrimlarkApp.h"

#include "app/capture-setup/ScreenshotFlows.h"
#include "app/capture-setup/SelectionOverlayController.h"
#include "app/capture/CaptureManager.h"
#include "app/cloud/ClientUpdateCheck.h"
#include "app/editors/EditorWindowController.h"
#include "app/recording-surfaces/RecordingHUD.h"
#include "app/shell/CloudHosting.h"
#include "app/shell/RecordingFlow.h"
#include "app/shell/PostCaptureWorkflow.h"
#include "app/shell/ShellRecordingHost.h"

#include "app/core/MainThread.h"
#include "app/core/NotificationCenter.h"
#include "app/shell/HUDCameraMenu.h"
#include "app/shell/BrimlarkIcon.h"
#include "app/shell/OnboardingLaunch.h"
#include "app/home/OnboardingWindow.h"
#include "app/shell/TerminationSignals.h"
#include "platform/foundation/Error.h"

#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>
#include <array>
#include <utility>

namespace brimlark {

// The capture manager holds its delegate weakly; this forwards to the application
// object, which owns both and outlives the manager.
class BrimlarkApp::Delegate final : public CaptureManagerDelegate {
public:
    explicit Delegate(BrimlarkApp& app) : app_(app) {}
    void captureManagerDidChangeState(CaptureManager&) override { app_.captureManagerDidChangeState(); }
    void captureManagerDidFail(CaptureManager&, const std::string& title, const std::string& message) override {
        app_.captureManagerDidFail(title, message);
    }
    void captureManagerNeedsLocalTranscriptionSettings(CaptureManager&, const Capture& capture,
                                                       const std::string& message) override {
        if (app_.postCapture_) app_.postCapture_->presentLocalTranscriptionPrompt(capture, message);
    }

private:
    BrimlarkApp& app_;
};

// What the launch check holds on to while it runs: the settings holding the device id,
// and the alert and browser of this application.
struct LaunchCheckServices {
    std::unique_ptr<QSettings> userDefaults;
    ClientUpdateCheck::Services services;
};

namespace {
constexpr const char* kSettingsNotKeptTitle = "Settings Not Kept";
constexpr const char* kSettingsLastUntilQuitting = "Changes to them last only until Brimlark quits.";
} // namespace

std::string brimlarkVersion() { return BRIMLARK_VERSION; }
std::string brimlarkBuild() { return BRIMLARK_BUILD; }

BrimlarkApp::BrimlarkApp(Options options)
    : options_(std::move(options)),
      quit_({.confirmClosingEditors = [] { return EditorWindowController::confirmClosingEditors(); },
             .state = [this] { return busyState(); },
             .stopRecording =
                 [this](const std::string& source) {
                     if (captureManager_) captureManager_->stopRecording(source);
                 },
             .replyTerminate =
                 [this] {
                     postToMain(this, [this] { terminate(); });
                 }}),
      permission_({.allowed =
                       [] {
                           return platform::systemPermissions().status(platform::PermissionKind::screenRecording).state ==
                                  platform::PermissionState::granted;
                       },
                   .requestFromSystem =
                       [] { platform::systemPermissions().request(platform::PermissionKind::screenRecording); },
                   .scheduleAlert =
                       [this] {
                           postToMain(this, [this] { showPermissionAlert(kPermissionPromptTitle, kScreenCaptureNeedsX11Message); });
                       }}) {}

BrimlarkApp::~BrimlarkApp() {
    // The HUD is held past this object (RecordingHUD::shared): ended here, whether or not the quit
    // path ran, it never outlives the application object, whose end its window does not survive.
    if (recordingFlow_) recordingFlow_->dismissRecordingSurfaces();
}

void BrimlarkApp::launch(const std::vector<std::string>& arguments) {
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A tray application keeps running with no window open.
        gui->setQuitOnLastWindowClosed(false);
        connect(gui, &QGuiApplication::commitDataRequest, this, [this] { requestQuit(); });
    }
    signals_ = new TerminationSignals([this](int) { requestQuit(); }, this);
    runLaunchSequence(*this, arguments);
}

void BrimlarkApp::loadSettings() {
    store_ = options_.dataFolder ? std::make_unique<SettingsStore>(*options_.dataFolder, UserFolders::current())
                                 : std::make_unique<SettingsStore>();
}

// The camera menu holds the bubble's corner; it reads the stored one when it is
// made with the capture manager, and again whenever this step runs after that.
void BrimlarkApp::restoreWebcamCorner() {
    if (recordingHost_) recordingHost_->cameraMenu().restoreWebcamCorner();
}

void BrimlarkApp::createRecorderHelper() { helper_ = std::make_unique<RecorderHelper>(); }

// The session store itself touches nothing until read; the account and its
// hosting are made with it, so every later step can sign in.
void BrimlarkApp::createAuthStore() {
    authStore_ = std::make_unique<AuthSessionStore>();
    signInClock_ = std::make_unique<SystemSignInClock>();
    const QPointer<BrimlarkApp> self(this);
    cloudAccount_ = std::make_unique<CloudAccount>(CloudAccount::Services{
        .store = *authStore_,
        .opener = options_.linkOpener ? *options_.linkOpener : platform::systemLinkOpener(),
        .prompts = alerts(),
        .clock = *signInClock_,
        .refreshSurfaces =
            [self](const std::optional<CloudAuthSession>& session) {
                if (self && self->cloudHosting_) self->cloudHosting_->refreshSignedInSurfaces(session);
            }});
    cloudHosting_ = std::make_unique<CloudHosting>(CloudHosting::Parts{
        .account = *cloudAccount_,
        .makeSettingsController = [self] { return self ? self->makeSettingsController() : nullptr; },
        .homeWindow = [] { return homeWindowSurface(); },
        .saveSettingsAndRefresh = [self] { if (self) self->saveSettingsAndRefresh(); },
        .recentCaptures =
            [self] { return self && self->captureManager_ ? self->captureManager_->recentCaptures() : std::vector<Capture>{}; },
        .rebuildMenus = [self] { if (self) self->rebuildMenus(); }});
}

void BrimlarkApp::createCaptureManager() {
    const QPointer<BrimlarkApp> self(this);
    selectionOverlay_ = std::make_unique<SelectionOverlayController>();
    // The countdown, the processing pill and everything the recording flow drives.
    recordingHost_ = std::make_unique<ShellRecordingHost>(ShellRecordingHost::Parts{
        .store = *store_,
        .helper = *helper_,
        .overlay = *selectionOverlay_,
        .captureManager = [self] { return self ? self->captureManager_.get() : nullptr; },
        .ensurePermission = [self] { return self && self->ensureCapturePermissionBeforeSelection(); },
        .hotKeys = [self] { return self && self->hotKeys_ ? self->hotKeys_->keyGrabs() : nullptr; },
        .postCaptureActions = [self]() -> PostCaptureActions* {
            return self && self->postCapture_ ? &self->postCapture_->cardActions() : nullptr;
        },
        .showSettingsWindow = [self] { if (self) self->showSettingsWindow(); }});
    captureManager_ = std::make_unique<CaptureManager>(*store_, *helper_,
                                                       CaptureManager::Services{.surfaces = recordingHost_.get()});
    postCapture_ = std::make_unique<PostCaptureWorkflow>(PostCaptureServices{
        .captureManager = captureManager_.get(),
        .settings = store_.get(),
        .account = cloudAccount_.get(),
        .alerts = &alerts(),
        .presentCompleteCard =
            [self](const Capture& capture, PostCaptureActions& actions) {
                if (self) self->recordingHost_->showCompleteCard(capture, actions);
            },
        .openHomeDashboard = [self] { if (self) self->openHomeDashboard(); },
        .showHomeLibrary = [self] { if (self) self->showHomeLibrary(); },
        .rebuildMenus = [self] { if (self) self->rebuildMenus(); },
        .showSettingsCategory = [self](const std::string& category) { if (self) self->openSettingsTab(category); },
        .linkOpener = options_.linkOpener,
        .home = {.startAreaScreenshot = [self] { if (self) self->startAreaScreenshot(); },
                 .showRecordingHUD = [self](HUDSourcePreset preset) {
                     if (self) self->recordingFlow_->showRecordingHUDIdle(preset);
                 },
                 .ensureSettings = [self] { if (self) self->settingsTabContent(); },
                 .showAccountSettings = [self](const std::optional<CloudAuthSession>&) {
                     if (self) self->openSettingsTab("account");
                 },
                 .settingsContent = [self]() -> QWidget* { return self ? self->settingsTabContent() : nullptr; },
                 .selectTab = [self](HomeTab tab) { if (self) self->selectHomeTab(tab); }}});
    recordingFlow_ = new RecordingFlow(*recordingHost_, this);
    // The screenshot flows: the selection overlay for an area, the whole screen at once.
    screenshotFlows_ = std::make_unique<ScreenshotFlows>(ScreenshotFlows::applicationServices(
        *selectionOverlay_, *captureManager_, *store_,
        [self = QPointer<BrimlarkApp>(this)] { return self && self->ensureCapturePermissionBeforeSelection(); }));
    delegate_ = std::make_shared<Delegate>(*this);
    captureManager_->setDelegate(delegate_);
}

// Screenshot editors ask their questions through the application's alerts and announce each
// saved screenshot, which joins the recent captures.
void BrimlarkApp::observeScreenshotSaved() {
    EditorWindowController::setServices({.prompts = options_.alerts});
    NotificationCenter::shared().addObserver(kScreenshotSavedNotification, this, [this](const Notification& notification) {
        const auto capture = savedScreenshotCapture(notification);
        if (!capture || !captureManager_) return;
        captureManager_->addRecent(*capture);
        captureManager_->notifyStateChanged();
    });
}

void BrimlarkApp::createHotKeys() {
    hotKeys_ = options_.hotKeys ? options_.hotKeys : std::make_shared<DesktopHotKeys>();
}

void BrimlarkApp::writeSettingsBack() {
    try {
        store_->save();
    } catch (const Error& error) {
        // The settings in memory stay usable; the next save tries again. A data folder that
        // cannot keep them at all is said when the start is done.
        if (error.domain() == kSettingsErrorDomain && error.code() == kSettingsNotKeptError)
            settingsNotKept_ = error.message();
    } catch (const std::exception&) {
    }
}

// Asks the service whether this version is still supported, in the background.
void BrimlarkApp::runLaunchCheck() {
    if (!options_.launchCheckOrigin) return;
    auto userDefaults = openUserDefaults();
    QSettings& settings = *userDefaults;
    launchCheck_.reset(new LaunchCheckServices{
        std::move(userDefaults),
        {.origin = *options_.launchCheckOrigin,
         .version = brimlarkVersion(),
         .settings = settings,
         .prompts = alerts(),
         .opener = options_.linkOpener ? *options_.linkOpener : platform::systemLinkOpener()}});
    ClientUpdateCheck::runAtLaunch(launchCheck_->services, this);
}

void BrimlarkApp::finishUnfinishedUploads() {
    if (!postCapture_) return;
    postCapture_->finishUnfinishedLibraryAppends();
    postCapture_->libraryAppends().followNetwork();
}

void BrimlarkApp::installCaptureHandlers() {
    const QPointer<RecordingFlow> flow(recordingFlow_);
    captureManager_->recordingStartedHandler = [flow](const std::string& path) {
        if (flow) flow->recordingStarted(path);
    };
    captureManager_->audioLevelsHandler = [flow](float microphone, float system) {
        if (flow) flow->audioLevels(microphone, system);
    };
    captureManager_->audioStateHandler = [flow](const RecordingAudioState& state, bool pending) {
        if (flow) flow->audioState(state, pending);
    };
    captureManager_->recordingEndedHandler = [self = QPointer<BrimlarkApp>(this), flow] {
        if (flow) flow->dismissRecordingSurfaces();
        if (self) self->rebuildMenus();
    };
    // The recording is saved: it goes into the workspace (markers closed, analysis, the card).
    captureManager_->recordingFinishedHandler = [self = QPointer<BrimlarkApp>(this)](
                                                    const Capture& capture, const std::optional<RecordingIntent>& intent) {
        if (!self) return;
        self->postCapture_->routeFinishedRecordingIntoWorkspace(capture, intent);
        self->rebuildMenus();
    };
    // The preview cards' requests (and the editor's upload), from launch on.
    NotificationCenter::shared().addObserver(kPinCardRequestsUpload, this, [this](const Notification& notification) {
        postCapture_->handlePinCardUploadRequest(notification);
    });
    NotificationCenter::shared().addObserver(kPinCardRequestsVisibility, this, [this](const Notification& notification) {
        postCapture_->handlePinCardVisibilityRequest(notification);
    });
}

// Qt's own X11 tray code waits for a tray that appears later through a signal that only the xcb
// platform has; on any other platform it connects to a signal that does not exist (a warning at every
// start) and could only show the icon in a tray that is already there.
static bool trayIconCanShow() {
    return QSystemTrayIcon::isSystemTrayAvailable() || QGuiApplication::platformName() == QLatin1String("xcb");
}

void BrimlarkApp::createStatusItem() {
    trayMenu_ = new QMenu();
    connect(this, &QObject::destroyed, trayMenu_.data(), &QObject::deleteLater);
    // Rebuilt each time it opens, so it always shows the current state.
    connect(trayMenu_.data(), &QMenu::aboutToShow, this, [this] {
        takeInOtherWriters();
        rebuildMenus();
    });
    if (!trayIconCanShow()) return;
    trayIcon_ = new QSystemTrayIcon(this);
    trayIcon_->setIcon(brimlarkIcon());
    trayIcon_->setContextMenu(trayMenu_);
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && trayMenu_) trayMenu_->popup(QCursor::pos());
    });
    trayIcon_->show();
}

void BrimlarkApp::subscribeToCaptureDeviceChanges() {
    // Microphones are listed afresh whenever a menu asks, and no camera bubble
    // exists yet to switch: there is nothing to follow.
}

void BrimlarkApp::runSwitch(const LaunchSwitch& chosen) {
    // Settings the data folder cannot keep are said once, on the next turn, before anything else
    // the start shows; a check run has nobody to read an alert, and the self-test reports it itself.
    const bool checkRun = chosen.kind == LaunchSwitch::Kind::selfTest || chosen.kind == LaunchSwitch::Kind::reviewSmokeTest;
    if (settingsNotKept_ && !checkRun)
        postToMain(this, [this, why = *std::exchange(settingsNotKept_, std::nullopt)] {
            showWarning(kSettingsNotKeptTitle, why + " " + kSettingsLastUntilQuitting);
        });
    switch (chosen.kind) {
    case LaunchSwitch::Kind::selfTest:
        runSelfTestAndQuit();
        return;
    case LaunchSwitch::Kind::reviewSmokeTest:
        runReviewSmokeTestAndQuit(chosen.path);
        return;
    case LaunchSwitch::Kind::showSettings:
        // On the next turn, once launching is done: the home window on its Settings tab.
        postToMain(this, [this] {
            openSettingsTab();
            sayOnceThatMenuNeedsTray();
        });
        return;
    case LaunchSwitch::Kind::onboarding:
        // On the next turn, once launching is done. The window's own answer is not needed here.
        postToMain(this, [this] {
            OnboardingWindow::showIfNeeded(onboardingServices());
            sayOnceThatMenuNeedsTray();
        });
        return;
    }
}

void BrimlarkApp::sayOnceThatMenuNeedsTray() {
    if (saidMenuNeedsTray_ || QSystemTrayIcon::isSystemTrayAvailable()) return;
    saidMenuNeedsTray_ = true;
    std::fputs(noTrayLine(registeredHotKeys_, store_->settings()).c_str(), stderr);
    if (options_.homeWindowWithoutTray) openHomeDashboard();
}

} // namespace brimlark
