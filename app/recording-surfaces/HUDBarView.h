#pragma once
// The recording HUD's bar: a dark rounded row of the record/stop button, the elapsed time, a divider,
// the microphone, camera and system-audio toggles, the more button and the close button. The bar
// lays the controls out and switches their looks for the HUD's modes; the HUD wires their callbacks.

#include "HUDControls.h"

#include <QLabel>

#include <functional>
#include <optional>

class QSpacerItem;

namespace brimlark {

enum class RecordingHUDMode { idle, recording };

// The shell's handlers. Three are carried for the shell and never called by the HUD
// (onTextModeToggled, onMarkerTapped, onFinishTapped).
struct RecordingHUDCallbacks {
    std::function<void()> onStartCapture;
    std::function<void()> onCancelIdle;
    std::function<void()> onStopTapped;
    std::function<void()> onHideTapped;
    std::function<void(bool)> onMicToggled;
    std::function<void(QWidget*)> onMicDeviceMenu;  // the chevron zone, as the menu's anchor
    std::function<void(bool)> onSystemAudioToggled;
    std::function<void(bool)> onCameraToggled;
    std::function<void(QWidget*)> onCameraMenu;
    std::function<void(bool)> onCursorHighlightToggled;
    std::function<void(bool)> onDrawModeToggled;
    std::function<void(bool)> onTextModeToggled;
    std::function<void()> onMarkerTapped;
    std::function<void()> onFinishTapped;
    std::function<void(bool)> onKeyComboIndicatorToggled;
};

class HUDBarView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 52;
    static constexpr double cornerRadius = 15;

    explicit HUDBarView(QWidget* parent = nullptr);

    StopRecordButton* stopButton() const { return m_stopButton; }
    QLabel* timerLabel() const { return m_timerLabel; }
    AudioLevelControl* micControl() const { return m_micControl; }
    AudioLevelControl* sysAudioControl() const { return m_sysAudioControl; }
    ChevronToggleControl* cameraControl() const { return m_cameraControl; }
    HUDIconButton* moreButton() const { return m_moreButton; }
    HUDIconButton* closeButton() const { return m_closeButton; }

    std::optional<RecordingHUDCallbacks> callbacks;
    std::function<void(QWidget*)> onMoreMenu;
    RecordingHUDMode mode() const { return m_mode; }

    // Record or stop look, the close button shown only in idle mode, the microphone's menu and the
    // camera toggle usable only in idle mode. Leaves the audio toggles' interactivity alone.
    void setMode(RecordingHUDMode mode);
    // Whether clicks on the microphone and system-audio icons are reported.
    void setCaptureControls(bool microphone, bool system);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The bar's background moves the window.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    StopRecordButton* m_stopButton;
    QLabel* m_timerLabel;
    HUDDividerView* m_divider;
    AudioLevelControl* m_micControl;
    ChevronToggleControl* m_cameraControl;
    AudioLevelControl* m_sysAudioControl;
    HUDIconButton* m_moreButton;
    HUDIconButton* m_closeButton;
    QSpacerItem* m_closeGap = nullptr;
    RecordingHUDMode m_mode = RecordingHUDMode::idle;
    std::optional<QPoint> m_dragOffset;
};

} // namespace brimlark
