#pragma once
// The settings column of the recording configuration window: five titled groups ("Source",
// "Audio", "Camera", "Background", "Layout") editing one RecordingOptions value for the window
// about to be recorded. Every change is written into the sidebar's options first and then
// reported whole through onOptionsChanged; nothing is reported while it is being built. The
// device lists come in from the window (at construction and through the two updates); a stored
// device that is not in its list is reconciled to "default" and off. Main thread.

#include "DeviceEntries.h"
#include "app/capture-setup/BackgroundPickerView.h"
#include "app/core/CaptureModel.h"
#include "app/core/FrameStyle.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QScrollArea;
class QToolButton;

namespace brimlark {

class BrimlarkSlider;
class BrimlarkToggle;
class Prompts;
class LayoutPresetButton;
class SettingsCard;
class WebcamPositionPicker;
class WebcamShapeIconPicker;

class RecordingConfigSidebar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 320;
    static constexpr int minimumWebcamSize = 88;
    static constexpr int maximumWebcamSize = 720;

    enum AudioRow { microphoneRow, microphoneDeviceRow, systemAudioRow, audioHelpRow };
    enum CameraRow { webcamRow, cameraRow, positionRow, shapeRow, sizeRow, cameraHelpRow };

    struct Setup {
        RecordingOptions options;
        QString appName;
        QImage appIcon;  // null: the icon stays empty
        std::vector<AudioDevice> microphones;
        std::vector<CameraChoice> cameras;
        Prompts* prompts = nullptr;  // the background picker's image chooser
        BackgroundPickerView::Sources backgrounds = BackgroundPickerView::Sources::system();
        QWidget* presentingWindow = nullptr;
    };
    explicit RecordingConfigSidebar(Setup setup, QWidget* parent = nullptr);

    std::function<void(const RecordingOptions&)> onOptionsChanged;
    std::function<void()> onChangeWindow;

    const RecordingOptions& options() const { return m_options; }
    // The style the background and layout groups edit; present even while the options carry none.
    const FrameStyle& frameStyle() const { return m_frameStyle; }

    // Sets the source window and reports, even when it is the same window.
    void setSource(std::uint32_t windowID, const QString& appName, const QImage& appIcon);
    // Replace a device list and bring the controls and options in line; report only when the
    // options changed.
    void updateMicrophones(std::vector<AudioDevice> devices);
    void updateCameras(std::vector<CameraChoice> cameras);

    // What the controls do; public so the keyboard, assistive technology and tests reach them alike.
    void micToggled(bool on);
    void micDeviceChanged();
    void sysAudioToggled(bool on);
    void webcamToggled(bool on);
    void webcamDeviceChanged();
    void webcamSizeChanged(double value);
    void layoutPicked(FrameLayout layout);
    void scaleChanged(double value);

    QLabel* sourceNameLabel() const { return m_sourceName; }
    QLabel* sourceIconLabel() const { return m_sourceIcon; }
    QToolButton* changeWindowButton() const { return m_changeWindow; }
    BrimlarkToggle* micSwitch() const { return m_micSwitch; }
    QComboBox* micDevicePopup() const { return m_micPopup; }
    BrimlarkToggle* sysAudioSwitch() const { return m_sysAudioSwitch; }
    BrimlarkToggle* webcamSwitch() const { return m_webcamSwitch; }
    QComboBox* webcamDevicePopup() const { return m_webcamPopup; }
    WebcamPositionPicker* webcamPositionPicker() const { return m_positionPicker; }
    WebcamShapeIconPicker* webcamShapePicker() const { return m_shapePicker; }
    BrimlarkSlider* webcamSizeSlider() const { return m_sizeSlider; }
    BackgroundPickerView* backgroundPicker() const { return m_backgroundPicker; }
    const std::vector<LayoutPresetButton*>& layoutCards() const { return m_layoutCards; }
    BrimlarkSlider* scaleSlider() const { return m_scaleSlider; }
    SettingsCard* audioCard() const { return m_audioCard; }
    SettingsCard* cameraCard() const { return m_cameraCard; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    void reconcileMicrophoneSelection();
    void reconcileWebcamSelection();
    void refreshMicrophoneControls();
    void refreshWebcamControls();
    void populateMicDevicePopup();
    void populateWebcamDevicePopup();
    void buildView(const QImage& appIcon, const QString& appName);
    QWidget* buildSourceCard(const QImage& appIcon, const QString& appName);
    QWidget* buildAudioCard();
    QWidget* buildCameraCard();
    QWidget* buildBackgroundCard();
    QWidget* buildLayoutCard();
    void showSourceIcon(const QImage& appIcon);
    void report();

    RecordingOptions m_options;
    FrameStyle m_frameStyle;
    std::vector<AudioDevice> m_audioDevices;
    std::vector<CameraChoice> m_cameras;
    Prompts* m_prompts;
    BackgroundPickerView::Sources m_backgroundSources;
    QPointer<QWidget> m_presentingWindow;

    QLabel* m_sourceIcon = nullptr;
    QLabel* m_sourceName = nullptr;
    QToolButton* m_changeWindow = nullptr;
    BackgroundPickerView* m_backgroundPicker = nullptr;
    std::vector<LayoutPresetButton*> m_layoutCards;
    BrimlarkSlider* m_scaleSlider = nullptr;
    BrimlarkToggle* m_micSwitch = nullptr;
    QComboBox* m_micPopup = nullptr;
    BrimlarkToggle* m_sysAudioSwitch = nullptr;
    BrimlarkToggle* m_webcamSwitch = nullptr;
    QComboBox* m_webcamPopup = nullptr;
    WebcamPositionPicker* m_positionPicker = nullptr;
    WebcamShapeIconPicker* m_shapePicker = nullptr;
    BrimlarkSlider* m_sizeSlider = nullptr;
    SettingsCard* m_audioCard = nullptr;
    SettingsCard* m_cameraCard = nullptr;
    QScrollArea* m_scroll = nullptr;
};

} // namespace brimlark
