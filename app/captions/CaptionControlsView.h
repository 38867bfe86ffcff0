#pragma once
// The caption settings panel of the review window's transcript pane: a "Captions" switch, template
// and position popups, a size slider (0.8 … 2.0, continuous) and a status line. It holds no caption
// data: it shows what it is configured with, reports the user's changes through three callbacks and
// shows a busy state while captions are generated. Main thread only.

#include "app/transcripts/CaptionTrack.h"

#include <QWidget>

#include <array>
#include <functional>
#include <utility>

class QComboBox;
class QLabel;
class QSlider;

namespace brimlark {

class BrimlarkToggle;

class CaptionControlsView final : public QWidget {
public:
    // Entry titles in popup order; an entry's index is its index here.
    static constexpr std::array<const char*, 5> kTemplateTitles{"Clean", "Social", "Punchy", "Elegant", "Boxed"};
    static constexpr std::array<std::pair<CaptionPosition, const char*>, 3> kPositions{
        {{CaptionPosition::lowerThird, "Bottom"},
         {CaptionPosition::lowerThirdRaised, "Raised"},
         {CaptionPosition::centerLower, "Center"}}};
    static constexpr double kInitialSize = 1.35;

    explicit CaptionControlsView(QWidget* parent = nullptr);

    // The user flipped the switch (true: on).
    std::function<void(bool)> onToggle;
    // The user picked an entry of either popup, even the one already selected.
    std::function<void()> onStyleChanged;
    // The user moved the slider; called on every movement with the clamped value.
    std::function<void(double)> onSizeChanged;

    // Shows a state without calling any callback and without touching the status line.
    void configure(bool enabled, CaptionStylePreset preset, CaptionPosition position, double fontScale);
    // Busy: everything disabled and "Generating captions…" shown. Not busy: the switch enabled, the
    // rest as the switch says; the status line is left to the caller.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // The status line, hidden when empty.
    void setStatus(const QString& text);

    CaptionStylePreset selectedPreset() const;
    CaptionPosition selectedPosition() const;

    BrimlarkToggle* toggle() const { return m_toggle; }
    QComboBox* templatePopup() const { return m_templatePopup; }
    QComboBox* positionPopup() const { return m_positionPopup; }
    QSlider* sizeSlider() const { return m_sizeSlider; }
    QLabel* statusLabel() const { return m_statusLabel; }
    // The slider's value as a size factor.
    double sizeValue() const;

private:
    void enableStyleControls(bool on);
    void setSizeValue(double value);

    BrimlarkToggle* m_toggle = nullptr;
    QComboBox* m_templatePopup = nullptr;
    QComboBox* m_positionPopup = nullptr;
    QSlider* m_sizeSlider = nullptr;
    QLabel* m_statusLabel = nullptr;
    bool m_settingSize = false;
    bool m_busy = false;
};

} // namespace brimlark
