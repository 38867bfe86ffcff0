#pragma once
// The recording HUD: the small floating bar at the bottom centre of the screen around a recording.
// In idle mode its record button starts the capture, its toggles choose the audio sources and the
// camera, a pre-flight meter shows the microphone and a close button cancels the flow. In recording
// mode the same button stops, the elapsed time counts every 0.1 s, the meters show the recorder's
// levels and the audio toggles mute and unmute the running recording. After a stop was asked for it
// shows "Saving" with its controls locked until it is torn down.
//
// The HUD holds no recording logic: the shell builds it, drives it with the setters below and gets
// every user action back through RecordingHUD::Callbacks. Main thread only.

#include "HUDBarView.h"
#include "app/capture/MicrophoneLevelMonitor.h"

#include "app/controls/HUDPopoverEntry.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brimlark {

class FloatingSurface;
class RecordingAudioState;
class SurfaceClock;
class SurfaceTimer;

// The capture flow a recording starts from; the text values are the names.
enum class HUDSourcePreset { area, window, system, youtube, tiktok, instagram };
inline constexpr std::array<HUDSourcePreset, 6> allHUDSourcePresets{
    HUDSourcePreset::area,    HUDSourcePreset::window, HUDSourcePreset::system,
    HUDSourcePreset::youtube, HUDSourcePreset::tiktok, HUDSourcePreset::instagram};
std::string_view hudSourcePresetText(HUDSourcePreset preset);
// Exactly the six names, case-sensitive; none for anything else.
std::optional<HUDSourcePreset> parseHUDSourcePreset(std::string_view text);

// "07:05" below an hour, "1:02:03" from an hour on (negative counts as 0).
QString elapsedTimeText(std::int64_t milliseconds);

// What the HUD runs on; tests give it a fake clock and meter.
struct RecordingHUDServices {
    SurfaceClock* clock = nullptr;                    // none: the system clock
    std::unique_ptr<MicrophoneLevelMonitor> monitor;  // none: the PulseAudio monitor
};

class RecordingHUD final : public QObject {
    Q_OBJECT
public:
    using Mode = RecordingHUDMode;
    using Callbacks = RecordingHUDCallbacks;

    static constexpr int moreMenuWidth = 236;
    static constexpr double staleLevelsAfter = 1.0;  // s without a level report before the meters drop
    static constexpr double timerInterval = 0.1;

    using Services = RecordingHUDServices;

    // Builds and places the window; shows nothing and starts neither the timer nor the meter.
    RecordingHUD(Mode mode, bool initialMicOn, bool initialSystemAudioOn, bool initialCamOn, Callbacks callbacks,
                 Services services = {});
    ~RecordingHUD() override;

    // The live HUD, owned by the shell: it tears down the previous one before setting a new one and
    // drops it when the recording surfaces are dismissed (at the latest when the application quits,
    // since its window must go before the application object does).
    static std::unique_ptr<RecordingHUD> shared;

    void show(bool microphoneOn);
    void setMode(Mode mode);
    void setStopping();
    void lockForPreparation();
    void setMicrophone(bool on);
    void setMicrophoneDevice(const std::string& deviceID);
    void setSystemAudio(bool on);
    void setCamera(bool on);
    void applyLevels(float microphone, float system);
    void applyAudioState(const RecordingAudioState& state, bool commandPending);
    void bringToFront();
    void refreshPreflightMeter();
    void tearDown();
    void showMoreMenu(QWidget* anchor);
    // The more menu as it would open now.
    std::vector<HUDPopoverEntry> moreMenuEntries();

    // Written by the more menu and by the shell when it changes the feature by other means.
    bool showKeyCombosOn = false;
    bool cursorHighlightOn = false;
    bool drawModeOn = false;

    Mode mode() const { return m_mode; }
    FloatingSurface* window() const { return m_window.get(); }
    HUDBarView* bar() const { return m_bar; }
    bool microphoneOn() const { return m_microphoneOn; }
    const std::string& microphoneDeviceID() const { return m_microphoneDeviceID; }
    bool isTimerRunning() const { return m_timer != nullptr; }
    // 1 while shown, 0 after "Hide controls".
    double windowAlpha() const { return m_windowAlpha; }

private:
    // What the meter's report holds instead of the HUD: a running monitor never reaches a HUD that
    // is gone.
    struct WeakHUDBox {
        RecordingHUD* value;
    };

    void wireControls();
    void place();
    void startTimer();
    void stopTimer();
    void tick();
    void preflightLevel(float level);
    void setWindowAlpha(double alpha);

    Callbacks m_callbacks;
    Mode m_mode;
    SurfaceClock& m_clock;
    std::unique_ptr<MicrophoneLevelMonitor> m_monitor;
    std::shared_ptr<WeakHUDBox> m_box;
    std::unique_ptr<FloatingSurface> m_window;
    HUDBarView* m_bar = nullptr;
    std::string m_microphoneDeviceID = "default";
    bool m_microphoneOn = false;
    double m_lastLevelsAt;
    double m_startedAt;
    std::unique_ptr<SurfaceTimer> m_timer;
    double m_windowAlpha = 1.0;
};

} // namespace brimlark
