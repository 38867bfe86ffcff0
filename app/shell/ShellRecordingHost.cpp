/*
 * Carries out what the recording flow asks for by passing it to the capture manager, the selection
 * overlay, the settings store and the floating windows. Many methods only forward; the others
 * translate state, choose fallbacks or tie lifetimes together. The host owns the countdown, the
 * camera menu and the window flow, while cards, toast, webcam bubble and annotations are reached
 * through shared or static access and can outlast it, which is why the destructor clears up some
 * of them. The capture manager is fetched through a callback at each use instead of being stored.
 */
#include "app/shell/ShellRecordingHost.h"

#include "app/capture-setup/ScreenHelpers.h"
#include "app/capture/MarkerRecorder.h"
#include "app/controls/HUDPopover.h"
#include "app/controls/ScreenChanges.h"
#include "app/core/SettingsStore.h"
#include "app/recording-surfaces/CountdownWindowController.h"
#include "app/recording-surfaces/CursorHighlightWindow.h"
#include "app/recording-surfaces/KeyComboIndicatorWindow.h"
#include "app/recording-surfaces/LiveAnnotationOverlay.h"
#include "app/recording-surfaces/MarkerToastWindow.h"
#include "app/recording-surfaces/PreviewCard.h"
#include "app/recording-surfaces/RecordingCompleteCard.h"
#include "app/recording-surfaces/ProcessingHUDController.h"
#include "app/recording-surfaces/RecordingWebcamBubble.h"
#include "app/recording-surfaces/WebcamBubbleWindow.h"
#include "app/shell/AudioInputChoices.h"
#include "app/shell/DesktopActions.h"
#include "app/shell/HUDCameraMenu.h"
#include "app/shell/ShellWindowFlowHost.h"

#include <QGuiApplication>
#include <QScreen>

namespace brimlark {

// Members are initialised in the order of their declaration, not of this list: `m_parts` has to be
// declared before `m_windowFlowHost`, which reads it, and that one before `m_windowFlow`, which
// takes a reference to it. `parts` is moved from at once, so everything after it reads `m_parts`.
ShellRecordingHost::ShellRecordingHost(Parts parts)
    : m_parts(std::move(parts)), m_countdown(std::make_unique<CountdownWindowController>()),
      m_windowFlowHost(std::make_unique<ShellWindowFlowHost>(m_parts.store, m_parts.captureManager, m_parts.showSettingsWindow)),
      m_windowFlow(std::make_unique<WindowRecordingFlow>(*m_windowFlowHost)) {
    // The callback captures `this` and works out the rectangle when the menu asks, so it follows
    // the overlay and the recording as they are at that moment. The host owns the menu, but a copy
    // of the callback kept elsewhere must not be called after the host is gone.
    m_cameraMenu = std::make_unique<HUDCameraMenu>(
        m_parts.store, HUDCameraMenu::Services{.currentCaptureScreenRect = [this] { return captureScreenRect(); },
                                               .openCameraSettings = {},
                                               .cameras = {},
                                               .permissions = nullptr});
    // The marker recorder outlives the host; the toast's window must not outlive the application.
    auto toast = std::make_unique<MarkerToastWindow>();
    // Ownership goes to the recorder on the next line. This plain pointer is kept so the
    // destructor can tell whether the toast is still the one installed here.
    m_markerToast = toast.get();
    MarkerRecorder::shared().setToast(std::move(toast));
}

ShellRecordingHost::~ShellRecordingHost() {
    // The cards call the actions this host owns.
    RecordingCompleteCard::closeShared();
    // Both kinds of card are closed before any member is destroyed, while the actions they may
    // call still exist.
    PreviewCard::closeAll();
    // A toast that someone else has installed in the meantime is left in place.
    if (MarkerRecorder::shared().toast() == m_markerToast) MarkerRecorder::shared().setToast(nullptr);
}

// Dereferences without a check: the callback has to be set and must return a manager by the time
// any method using this runs.
CaptureManager& ShellRecordingHost::manager() const { return *m_parts.captureManager(); }

// A snapshot, not a live view. The options and start time are filled in only while a recording is
// active; during preparing or finalizing without one they keep their defaults.
RecordingRoadState ShellRecordingHost::roadState() const {
    const CaptureManager& m = manager();
    RecordingRoadState state{.activeRecording = m.activeRecording().has_value(),
                             .preparing = m.isPreparingRecording(),
                             .finalizing = m.isFinalizingRecording()};
    if (const auto& active = m.activeRecording()) {
        state.activeOptions = active->options;
        state.activeStartedAt = active->startedAt;
    }
    return state;
}

// The second value tells whether an audio command is still pending, so a caller can tell a settled
// state from one about to change. None when the manager has no audio state.
std::optional<std::pair<RecordingAudioState, bool>> ShellRecordingHost::recordingAudioState() const {
    const auto& state = manager().recordingAudioState();
    if (!state) return std::nullopt;
    return std::make_pair(*state, manager().hasPendingAudioCommand());
}

void ShellRecordingHost::startAreaRecording(const CaptureRect& region, const std::string& source,
                                            RecordingOptions options) {
    manager().startAreaRecording(region, source, std::move(options));
}

void ShellRecordingHost::startFullScreenRecording(RecordingOptions options) {
    manager().startFullScreenRecording(std::move(options));
}

// The fixed text names the HUD as the source of the stop request.
void ShellRecordingHost::stopRecording() { manager().stopRecording("hud"); }

void ShellRecordingHost::setRecordedAudio(RecordedAudioSource source, bool enabled) {
    manager().setRecordedAudio(source, enabled);
}

// An empty ID stands for no particular camera and is passed on as none, so the manager is not
// asked about a device with an empty name.
bool ShellRecordingHost::cameraAvailable(const std::string& deviceID) {
    return manager().cameraAvailable(deviceID.empty() ? std::nullopt : std::optional<std::string>(deviceID));
}

const AppSettings& ShellRecordingHost::settings() const { return m_parts.store.settings(); }

// The store takes the new values before the write is tried, and a failed write is not reported to
// the caller.
void ShellRecordingHost::saveSettings(const AppSettings& settings) {
    m_parts.store.setSettings(settings);
    try {
        m_parts.store.save();
    } catch (const std::exception&) {
        // The choice stays in memory; the next save writes it.
    }
}

// Called without a test, so this callback must be set; an empty std::function would throw.
// `hotKeys` and `postCaptureActions` are tested before use and may be left out.
bool ShellRecordingHost::ensureCapturePermission() { return m_parts.ensurePermission(); }

void ShellRecordingHost::openOverlay(SelectionOverlayController::BeginOptions options,
                                     SelectionOverlayController::Completion completion) {
    m_parts.overlay.begin(std::move(options), std::move(completion));
}

// Finishing with no result is how the overlay is ended without a selection.
void ShellRecordingHost::cancelOverlay() { m_parts.overlay.finish(std::nullopt); }

bool ShellRecordingHost::overlayHasUsableSelection() const { return m_parts.overlay.hasUsableSelection(); }

void ShellRecordingHost::commitOverlay(const RecordingOptions& options) { m_parts.overlay.commitCurrentRect(options); }

// The available geometry leaves out space reserved by panels and docks. It is converted from Qt's
// screen coordinates with the help of the primary screen's bottom edge. None while no screen is
// connected.
std::optional<Rect> ShellRecordingHost::mainVisibleFrame() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return std::nullopt;
    return fromQtScreen(ScreenChanges::shared().onScreen(primary->availableGeometry()), primaryScreenBottom());
}

std::unique_ptr<RecordingHUD> ShellRecordingHost::makeHUD(RecordingHUDMode mode, bool microphone, bool systemAudio,
                                                          bool camera, RecordingHUDCallbacks callbacks) {
    return std::make_unique<RecordingHUD>(mode, microphone, systemAudio, camera, std::move(callbacks));
}

void ShellRecordingHost::listMicrophones(
    std::function<void(std::vector<AudioDevice>, platform::PermissionState)> done) {
    // The devices arrive through a callback, possibly after the host is gone. The weak pointer to
    // `m_lifetime` lets the lookup notice that, and the callback itself captures only `done`, not
    // the host.
    currentAudioInputDevices(m_parts.helper, std::weak_ptr<int>(m_lifetime),
                             [done = std::move(done)](std::vector<AudioDevice> devices) {
                                 // The permission is read when the devices arrive, not when they
                                 // were asked for, so the answer given to a prompt in between is
                                 // included.
                                 done(std::move(devices),
                                      platform::systemPermissions().status(platform::PermissionKind::microphone).state);
                             });
}

void ShellRecordingHost::showPopover(std::vector<HUDPopoverEntry> entries, QWidget* anchor, int width) {
    HUDPopoverPresenter::show(std::move(entries), anchor, width);
}

// The desktop has no page for one permission; its privacy settings are the nearest.
void ShellRecordingHost::openMicrophoneSettings() { openPrivacySettings(); }

void ShellRecordingHost::setCursorRing(bool on) { CursorHighlightWindow::setEnabled(on); }

void ShellRecordingHost::setKeyChips(bool on) { KeyComboIndicatorWindow::setEnabled(on); }

bool ShellRecordingHost::annotationsShown() const { return LiveAnnotationOverlayWindow::shared() != nullptr; }

void ShellRecordingHost::presentAnnotations(std::function<void()> onDone) {
    LiveAnnotationOverlayWindow::present({.onDoneTapped = std::move(onDone)});
}

// Without an overlay this does nothing: it does not open one, so `presentAnnotations` has to come
// first.
void ShellRecordingHost::setAnnotationMode(AnnotationMode mode, bool on) {
    LiveAnnotationOverlayWindow* overlay = LiveAnnotationOverlayWindow::shared();
    if (!overlay) return;
    // Every mode other than pen takes the text branch, so a value added to the enum would need a
    // case of its own.
    if (mode == AnnotationMode::pen) overlay->contentView()->setPenMode(on);
    else overlay->contentView()->setTextMode(on);
    // Comes after the mode change, so that the rule is applied to the new mode and not the
    // previous one.
    overlay->applyMouseRule();
}

void ShellRecordingHost::dismissAnnotations() { LiveAnnotationOverlayWindow::dismiss(); }

void ShellRecordingHost::startMarkers(const std::string& recordingPath, Date startedAt) {
    // Without a hot-key callback the recorder is started with a null pointer in its place.
    MarkerRecorder::shared().start(recordingPath, m_parts.hotKeys ? m_parts.hotKeys() : nullptr, startedAt);
}

void ShellRecordingHost::addMarker() { MarkerRecorder::shared().addMarker(); }

// The bubble sits in what is being captured: the overlay's selection while one
// shows, else the recording's region, else the main screen.
Rect ShellRecordingHost::captureScreenRect() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Taken straight from the callback instead of through `manager()`, so that a missing manager
    // merely leaves `region` empty.
    const CaptureManager* captureManager = m_parts.captureManager();
    std::optional<CaptureRect> region;
    if (captureManager && captureManager->activeRecording()) region = captureManager->activeRecording()->region;
    std::optional<Rect> mainFrame;
    if (primary) mainFrame = screenFrame(primary);
    // All candidates are handed over, and the camera menu's function makes the choice. The last
    // two differ in that the main frame is the whole screen and the visible frame leaves out
    // reserved space.
    return HUDCameraMenu::captureScreenRect(m_parts.overlay.currentScreenRect(), region, mainFrame,
                                            mainVisibleFrame());
}

void ShellRecordingHost::showWebcamBubble(const RecordingOptions& options) {
    showWebcamBubble(WebcamBubbleLook::from(options), false);
}

// The bubble is shown first because `shared()` is asked for its window right afterwards; the
// callbacks are set again on every call, so a newly made window has them too.
void ShellRecordingHost::showWebcamBubble(const WebcamBubbleLook& look, bool previewStopped) {
    RecordingWebcamBubble::show(look, previewStopped);
    // The bubble's own resize and fade gestures go back into the settings.
    if (WebcamBubbleWindow* bubble = WebcamBubbleWindow::shared())
        m_cameraMenu->configureWebcamPreviewCallbacks(*bubble);
    // Last, so that the placement applies to the bubble just shown.
    m_cameraMenu->repositionWebcamWithinCaptureArea();
}

bool ShellRecordingHost::webcamBubbleExists() { return RecordingWebcamBubble::exists(); }

void ShellRecordingHost::stopWebcamBubblePreview() { RecordingWebcamBubble::stopPreview(); }

void ShellRecordingHost::closeWebcamBubble() { RecordingWebcamBubble::close(); }

void ShellRecordingHost::repositionWebcamWithinCaptureArea() { m_cameraMenu->repositionWebcamWithinCaptureArea(); }

void ShellRecordingHost::showCameraPositionMenu(QWidget* anchor) { m_cameraMenu->show(anchor); }

void ShellRecordingHost::beginWindowRecordingFlow(const RecordingOptions& options) { m_windowFlow->begin(options); }

// Goes straight to the window flow's host, so the picker can be used without starting the flow
// that `beginWindowRecordingFlow` runs.
void ShellRecordingHost::presentWindowPicker(WindowPickHandler onPick, std::function<void()> onCancel) {
    m_windowFlowHost->presentWindowPicker(std::move(onPick), std::move(onCancel));
}

// Inside the body `manager` is the parameter, which hides the member function of the same name.
// The card receives a plain pointer to the actions, or null when no callback is set.
void ShellRecordingHost::showPreviewCard(const Capture& capture, CaptureManager& manager) {
    PreviewCard::open(capture, &manager, {.actions = m_parts.postCaptureActions ? m_parts.postCaptureActions() : nullptr});
}

// Uses the actions the caller passes in, not those from `m_parts` as the preview card does. They
// are kept by pointer and so must live as long as the card.
void ShellRecordingHost::showCompleteCard(const Capture& capture, PostCaptureActions& actions) {
    RecordingCompleteCard::present(capture, m_parts.captureManager(), {.actions = &actions});
}

void ShellRecordingHost::showCountdown(const CaptureRect& region, std::function<void()> completion) {
    // The screen is chosen by where the mouse is at the time of the call, not worked out from
    // `region`, which is passed beside it.
    m_countdown->show(screenContainingMouse(), region, std::move(completion));
}

void ShellRecordingHost::closeCountdown() { m_countdown->close(); }

void ShellRecordingHost::showProcessing(const std::string& text) {
    // The text is read as UTF-8. The controller is shared, so `closeProcessing` acts on the same
    // one whoever showed it.
    ProcessingHUDController::shared().show(QString::fromStdString(text));
}

void ShellRecordingHost::closeProcessing() { ProcessingHUDController::shared().close(); }

} // namespace brimlark
