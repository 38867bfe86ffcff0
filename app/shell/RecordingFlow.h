#pragma once
// The recording side of the shell, from the moment a recording is asked for until the capture
// manager has finished with it: the entry for every record item and key, the selection overlay in
// recording mode, the idle HUD with its options cell and fifteen callbacks, the HUD's microphone
// menu, and the handlers that keep the HUD, the cursor ring, the key chips and the live
// annotations in step with the running recording.
//
// The decisions live here; everything with a window or a process sits behind RecordingFlowHost,
// which the application fills with the real objects and tests with fakes. Main thread only.
// Every closure handed out holds the flow weakly and does nothing once it is gone.

#include "app/capture-setup/SelectionOverlayController.h"
#include "app/controls/HUDPopoverEntry.h"
#include "app/core/AppSettings.h"
#include "app/recording-surfaces/RecordingHUD.h"
#include "app/shell/WindowRecordingFlow.h"
#include "platform/system/Permissions.h"
#include "RecordingCore/RecorderProtocol.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {


// The state of the capture manager that the flow reads.
struct RecordingRoadState {
    bool activeRecording = false;
    bool preparing = false;
    bool finalizing = false;
    std::optional<RecordingOptions> activeOptions;  // the running recording's options
    std::optional<Date> activeStartedAt;
    bool busy() const { return activeRecording || preparing || finalizing; }
};

enum class AnnotationMode { pen, text };

class RecordingFlowHost {
public:
    virtual ~RecordingFlowHost() = default;

    // The capture manager.
    virtual RecordingRoadState roadState() const = 0;
    // The recorder's audio state and whether a command awaits its confirmation; none before the start.
    virtual std::optional<std::pair<RecordingAudioState, bool>> recordingAudioState() const = 0;
    virtual void startAreaRecording(const CaptureRect& region, const std::string& source, RecordingOptions options) = 0;
    virtual void startFullScreenRecording(RecordingOptions options) = 0;
    // Stops a recording; without one, abandons a preparation and its countdown.
    virtual void stopRecording() = 0;
    virtual void setRecordedAudio(RecordedAudioSource source, bool enabled) = 0;
    virtual bool cameraAvailable(const std::string& deviceID) = 0;

    // Settings and permission.
    virtual const AppSettings& settings() const = 0;
    // Replaces the settings and writes them; a failed write is ignored (they stay in memory).
    virtual void saveSettings(const AppSettings& settings) = 0;
    virtual bool ensureCapturePermission() = 0;

    // The selection overlay and the screen it opens over.
    virtual void openOverlay(SelectionOverlayController::BeginOptions options,
                             SelectionOverlayController::Completion completion) = 0;
    virtual void cancelOverlay() = 0;
    virtual bool overlayHasUsableSelection() const = 0;
    virtual void commitOverlay(const RecordingOptions& options) = 0;
    // The main screen's visible frame (y up); none without a screen.
    virtual std::optional<Rect> mainVisibleFrame() const = 0;

    // The HUD, shown by the flow and kept in RecordingHUD::shared.
    virtual std::unique_ptr<RecordingHUD> makeHUD(RecordingHUDMode mode, bool microphone, bool systemAudio,
                                                  bool camera, RecordingHUDCallbacks callbacks) = 0;
    // The microphones (in the sound server's order, phones left out) and the microphone permission;
    // `done` runs on the main thread.
    virtual void listMicrophones(std::function<void(std::vector<AudioDevice>, platform::PermissionState)> done) = 0;
    virtual void showPopover(std::vector<HUDPopoverEntry> entries, QWidget* anchor, int width) = 0;
    virtual void openMicrophoneSettings() = 0;

    // Recording-time surfaces: created on switch-on when absent, removed on switch-off.
    virtual void setCursorRing(bool on) = 0;
    virtual void setKeyChips(bool on) = 0;
    virtual bool annotationsShown() const = 0;
    virtual void presentAnnotations(std::function<void()> onDone) = 0;
    // Switches a mode of the shown overlay; the overlay takes the mouse and keys while a mode is on.
    virtual void setAnnotationMode(AnnotationMode mode, bool on) = 0;
    virtual void dismissAnnotations() = 0;

    // Markers of the running recording.
    virtual void startMarkers(const std::string& recordingPath, Date startedAt) = 0;
    virtual void addMarker() = 0;

    // The webcam bubble and the window flow belong to their own pieces; the flow only calls them.
    virtual void showWebcamBubble(const RecordingOptions& options) = 0;
    virtual void closeWebcamBubble() = 0;
    virtual void repositionWebcamWithinCaptureArea() = 0;
    virtual void showCameraPositionMenu(QWidget* anchor) = 0;
    virtual void beginWindowRecordingFlow(const RecordingOptions& options) = 0;
    virtual void presentWindowPicker(WindowPickHandler onPick, std::function<void()> onCancel) = 0;
};

class RecordingFlow final : public QObject {
    Q_OBJECT
public:
    static constexpr double minimumSide = 8;
    static constexpr int microphoneMenuWidth = 286;

    explicit RecordingFlow(RecordingFlowHost& host, QObject* parent = nullptr);
    ~RecordingFlow() override;

    // The recording entry for every record item, key and card.
    void showRecordingHUDIdle(HUDSourcePreset preset);
    // The fifteen callbacks of one HUD around a fresh options cell.
    RecordingHUDCallbacks makeRecordingHUDCallbacks(HUDSourcePreset preset, const RecordingOptions& options);
    void fireCaptureFromHUD(HUDSourcePreset preset, const RecordingOptions& options);
    RecordingOptions optionsWithStoredWebcamGeometry(RecordingOptions options) const;
    // The pre-placed selection of a social preset in `frame` (else 0, 0, 1280 x 800); zero for `any`.
    static Rect defaultPlacedRect(AspectRatioPreset preset, std::optional<Rect> frame);
    // The overlay's completion for a recording.
    void completeSelection(HUDSourcePreset preset, const RecordingOptions& entryOptions,
                           const std::optional<SelectionOverlayController::Outcome>& outcome);

    void showMicDeviceMenu(QWidget* anchor, const std::string& selectedDeviceId, bool microphoneEnabled,
                           std::function<void(bool, std::string)> onPick);

    // The capture manager's handlers.
    void recordingStarted(const std::string& outputPath);
    void audioLevels(float microphone, float system);
    void audioState(const RecordingAudioState& state, bool pending);
    void presentRecordingHUD();
    void dismissRecordingSurfaces();

    // The recording-time switches of the HUD.
    void setCursorHighlight(bool on);
    void setAnnotationMode(AnnotationMode mode, bool on);
    void setKeyComboIndicator(bool on);

    // The picked window of the HUD's window capture; cleared at every entry and on cancel.
    struct PendingWindow {
        CaptureRect rect;
        std::uint32_t windowID = 0;
    };
    std::optional<PendingWindow> pendingWindowSelection;

private:
    void cancelIdle();
    void pickMicrophone(RecordingOptions& cell, bool enabled, const std::string& deviceID);
    void toggleCamera(RecordingOptions& cell, bool on);

    RecordingFlowHost& m_host;
};

// The microphone menu's entries (header, System Default, the devices or "No microphones found", a
// separator, "No microphone", and the permission link when access is restricted or denied).
std::vector<HUDPopoverEntry> microphoneMenuEntries(const std::vector<AudioDevice>& devices,
                                                   const std::string& selectedDeviceId, bool microphoneEnabled,
                                                   platform::PermissionState access,
                                                   const std::function<void(bool, std::string)>& onPick,
                                                   const std::function<void()>& openSettings);

// The options with the camera, size, shape and fade the settings hold.
RecordingOptions withStoredWebcamGeometry(RecordingOptions options, const AppSettings& settings);

// The shape texts the webcam knows; anything else is the circle.
std::string normalizedWebcamShape(const std::optional<std::string>& stored);
// The stored fade clamped to 0…100, 40 when there is none.
std::int64_t normalizedWebcamFade(const std::optional<std::int64_t>& stored);

} // namespace brimlark
