#pragma once
// The product's on-off switch: a pill-shaped track with a white knob, announced as a check box.
// Assigning the state is silent; a user toggle (click, Return, keypad Enter, Space, assistive press)
// emits toggled() and then calls the onToggle callback, both after the new state is in place.

#include "AccessibleActionControl.h"

#include <QRectF>

#include <functional>

class QVariantAnimation;

namespace brimlark {

// Where the track and the knob sit in a control of the given size.
struct ToggleGeometry {
    static constexpr double trackWidth = 38, trackHeight = 22, knobSize = 18, knobInset = 2;
    static QRectF track(QSizeF bounds);
    static QRectF knob(QSizeF bounds, bool on);
};

class BrimlarkToggle final : public AccessibleActionControl {
    Q_OBJECT
public:
    static constexpr int standardSize = 40;

    explicit BrimlarkToggle(QWidget* parent = nullptr);

    Qt::CheckState state() const { return m_state; }
    bool isOn() const { return m_state == Qt::Checked; }
    // The owner's assignment: redraws (animated unless motion is reduced) and notifies assistive
    // technology when the value changes; never emits toggled() or calls onToggle.
    void setState(Qt::CheckState state);
    void setOn(bool on) { setState(on ? Qt::Checked : Qt::Unchecked); }

    void setOnToggle(std::function<void(Qt::CheckState)> onToggle) { m_onToggle = std::move(onToggle); }

    // The user's toggle; nothing happens while disabled. A mixed state becomes on.
    void activate() override;

    std::optional<Qt::CheckState> accessibleCheckState() const override { return m_state; }
    QSize sizeHint() const override { return {standardSize, standardSize}; }

    // Knob travel from off (0) to on (1) as drawn now; 1 or 0 once any animation has ended.
    double knobProgress() const { return m_progress; }
    bool isAnimating() const;

signals:
    void toggled(Qt::CheckState state);

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh(bool animated);

    Qt::CheckState m_state = Qt::Unchecked;
    std::function<void(Qt::CheckState)> m_onToggle;
    double m_progress = 0;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace brimlark
