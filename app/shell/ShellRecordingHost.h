#pragma once
// The real objects behind the recording flow and the capture manager's windows: the capture
// manager, the settings, the selection overlay, the recording HUD with the PulseAudio meter, the
// countdown disc, the processing pill, the cursor ring, the key chips, the live annotations and the
// marker recorder. Main thread only.

#include "app/capture/CaptureManager.h"
#include "app/recording-surfaces/PostCaptureActions.h"
#include "app/shell/RecordingFlow.h"

#include <functional>
#include <memory>

namespace brimlark {

class CountdownWindowController;
class HUDCameraMenu;
class HotKeyManager;
class MarkerToast;
class RecorderHelper;
class SettingsStore;
class ShellWindowFlowHost;
class WindowRecordingFlow;

class ShellRecordingHost final : public RecordingFlowHost, public CaptureSurfaces {
public:
    struct Parts {
        SettingsStore& store;
        RecorderHelper& helper;
        SelectionOverlayController& overlay;
        std::function<CaptureManager*()> captureManager;  // made after this host
        std::function<bool()> ensurePermission;
        std::function<HotKeyManager*()> hotKeys;          // for the marker key; none: markers take their own grab
        // What the post-capture cards can do (made after this host); none: every action disabled.
        std::function<PostCaptureActions*()> postCaptureActions;
    };
    explicit ShellRecordingHost(Parts parts);
    ~ShellRecordingHost() override;

    // RecordingFlowHost
    RecordingRoadState roadState() const override;
    std::optional<std::pair<RecordingAudioState, bool>> recordingAudioState() const override;
    void startAreaRecording(const CaptureRect& region, const std::string& source, RecordingOptions options) override;
    void startFullScreenRecording(RecordingOptions options) override;
    void stopRecording() override;
    void setRecordedAudio(RecordedAudioSource source, bool enabled) override;
    bool cameraAvailable(const std::string& deviceID) override;
    const AppSettings& settings() const override;
    void saveSettings(const AppSettings& settings) override;
    bool ensureCapturePermission() override;
    void openOverlay(SelectionOverlayController::BeginOptions options,
                     SelectionOverlayController::Completion completion) override;
    void cancelOverlay() override;
    bool overlayHasUsableSelection() const override;
    void commitOverlay(const RecordingOptions& options) override;
    std::optional<Rect> mainVisibleFrame() const override;
    std::unique_ptr<RecordingHUD> makeHUD(RecordingHUDMode mode, bool microphone, bool systemAudio, bool camera,
                                          RecordingHUDCallbacks callbacks) override;
    void listMicrophones(std::function<void(std::vector<AudioDevice>, platform::PermissionState)> done) override;
    void showPopover(std::vector<HUDPopoverEntry> entries, QWidget* anchor, int width) override;
    void openMicrophoneSettings() override;
    void setCursorRing(bool on) override;
    void setKeyChips(bool on) override;
    bool annotationsShown() const override;
    void presentAnnotations(std::function<void()> onDone) override;
    void setAnnotationMode(AnnotationMode mode, bool on) override;
    void dismissAnnotations() override;
    void startMarkers(const std::string& recordingPath, Date startedAt) override;
    void addMarker() override;
    void showWebcamBubble(const RecordingOptions& options) override;
    void closeWebcamBubble() override;  // also the capture manager's
    void repositionWebcamWithinCaptureArea() override;
    void showCameraPositionMenu(QWidget* anchor) override;
    void beginWindowRecordingFlow(const RecordingOptions& options) override;
    void presentWindowPicker(WindowPickHandler onPick, std::function<void()> onCancel) override;

    // CaptureSurfaces
    void showPreviewCard(const Capture& capture, CaptureManager& manager) override;
    void showCountdown(const CaptureRect& region, std::function<void()> completion) override;
    void closeCountdown() override;
    void showProcessing(const std::string& text) override;
    void closeProcessing() override;

    bool webcamBubbleExists() override;
    void showWebcamBubble(const WebcamBubbleLook& look, bool previewStopped) override;
    void stopWebcamBubblePreview() override;

    HUDCameraMenu& cameraMenu() { return *m_cameraMenu; }
    // The recording-complete card for a finished recording, offering `actions`.
    void showCompleteCard(const Capture& capture, PostCaptureActions& actions);

private:
    CaptureManager& manager() const;
    Rect captureScreenRect() const;

    Parts m_parts;
    MarkerToast* m_markerToast = nullptr;  // installed in the marker recorder by this host
    std::unique_ptr<CountdownWindowController> m_countdown;
    std::unique_ptr<HUDCameraMenu> m_cameraMenu;
    std::unique_ptr<ShellWindowFlowHost> m_windowFlowHost;
    std::unique_ptr<WindowRecordingFlow> m_windowFlow;
    // Fences the microphone list that arrives after the host has gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace brimlark
