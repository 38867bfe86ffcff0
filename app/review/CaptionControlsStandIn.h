#pragma once
// The caption settings of the transcript tab until caption rendering lands its controls view: the
// "Captions" switch, the template and position pop-ups, the size slider and a status line, with the
// operations and callbacks the tab drives. It keeps no caption data of its own.

#include "app/transcripts/CaptionTrack.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;

namespace brimlark {

class BrimlarkSlider;
class BrimlarkToggle;

class CaptionControlsStandIn final : public QWidget {
public:
    explicit CaptionControlsStandIn(QWidget* parent = nullptr);

    // The user's changes only; configure() calls none of them.
    std::function<void(bool on)> onToggle;
    std::function<void()> onStyleChanged;          // either pop-up, even the entry already chosen
    std::function<void(double value)> onSizeChanged;  // clamped to 0.8 … 2.0

    // Shows a state; the pop-ups and the slider are enabled exactly when the switch is on.
    void configure(bool enabled, CaptionStylePreset preset, CaptionPosition position, double fontScale);
    // Busy: everything disabled and "Generating captions…" in the status line. Not busy: the switch
    // back, the rest with it when on; the status line stays for the caller.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Hidden when empty.
    void setStatus(const QString& text);

    CaptionStylePreset selectedPreset() const;
    CaptionPosition selectedPosition() const;
    double sizeValue() const;

    BrimlarkToggle* toggle() const { return m_toggle; }
    QComboBox* templatePopup() const { return m_templatePopup; }
    QComboBox* positionPopup() const { return m_positionPopup; }
    BrimlarkSlider* sizeSlider() const { return m_sizeSlider; }
    QLabel* statusLabel() const { return m_statusLabel; }

private:
    void enableChoices();

    BrimlarkToggle* m_toggle;
    QComboBox* m_templatePopup;
    QComboBox* m_positionPopup;
    BrimlarkSlider* m_sizeSlider;
    QLabel* m_statusLabel;
    bool m_busy = false;
};

} // namespace brimlark
