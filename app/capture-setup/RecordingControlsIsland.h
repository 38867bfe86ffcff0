#pragma once
// The small floating panel of recording options over an area selection: the
// microphone (with its device), system audio and the webcam in one row, and,
// while the webcam is on, a second row with its size, shape and corner. It
// keeps a working copy of the options; the overlay reads snapshot() whenever
// it needs them. Main thread.

#include "app/core/CaptureModel.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QSlider;

namespace brimlark {

class BrimlarkToggle;

class RecordingControlsIsland final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWebcamSize = 88;
    static constexpr int maximumWebcamSize = 720;

    RecordingControlsIsland(RecordingOptions initialOptions, std::vector<AudioDevice> audioDevices,
                            QWidget* parent = nullptr);

    // Called after every change the island reports.
    std::function<void()> onOptionsChanged;

    // The working options with the switches, the microphone and the size read from the controls.
    RecordingOptions snapshot() const;

    BrimlarkToggle* micToggle() const { return m_micToggle; }
    BrimlarkToggle* systemAudioToggle() const { return m_systemAudioToggle; }
    BrimlarkToggle* webcamToggle() const { return m_webcamToggle; }
    QComboBox* micPopup() const { return m_micPopup; }
    QSlider* webcamSizeSlider() const { return m_sizeSlider; }
    QAbstractButton* shapeSegment(int index) const;
    QAbstractButton* positionButton(const std::string& position) const;
    QWidget* webcamRow() const { return m_webcamRow; }
    // The background a position button shows now.
    QColor positionBackground(const std::string& position) const;

    // The 14 × 14 icon of a corner button.
    static QImage positionIcon(const std::string& position);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildView();
    void populateMicPopup();
    void refreshPositionSelection();
    void shapeChanged(int segment);
    void changed();

    RecordingOptions m_options;
    std::vector<AudioDevice> m_audioDevices;
    BrimlarkToggle* m_micToggle;
    QComboBox* m_micPopup;
    BrimlarkToggle* m_systemAudioToggle;
    BrimlarkToggle* m_webcamToggle;
    QSlider* m_sizeSlider;
    QButtonGroup* m_shapeSegment;
    std::map<std::string, QAbstractButton*> m_positionButtons;
    QWidget* m_webcamRow = nullptr;
};

} // namespace brimlark
