#pragma once
// The small controls of the recording HUD's bar: the record/stop button, the audio toggles with
// their three-dot meters, the camera toggle, icon buttons and the divider.
//
// Each control reports a wish through its callback (a toggle passes the opposite of its current
// state) and never changes its own state: the owner sets the fields and then calls the redraw.
// What a control decides (its look for its flags, which zone a point falls in, what a click does)
// is plain code a test calls without a window.

#include "NamedAnimations.h"

#include "app/controls/AccessibleActionControl.h"

#include <QColor>

#include <array>
#include <functional>

namespace brimlark {

// The record button's look for its two flags (and the motion preference).
struct StopRecordButtonLook {
    QColor background;
    double dotOpacity;   // the dot's resting opacity
    double dotRadius;    // 5.5: the record circle; 3.0: the stop square
    bool pulses;

    static StopRecordButtonLook of(bool recordingActive, bool stopping, bool hovering, bool reduceMotion);
};

class StopRecordButton final : public AccessibleActionControl {
    Q_OBJECT
public:
    static inline const QString pulseAnimation = QStringLiteral("brimlark.record.pulse");
    static inline const QString morphAnimation = QStringLiteral("brimlark.record.morph");
    static constexpr int side = 40;

    explicit StopRecordButton(QWidget* parent = nullptr);

    std::function<void()> onTap;
    bool isRecordingActive = false;
    bool isStopping = false;

    // Redraws from the flags: colours at once, the dot's corner morphing over 0.22 s (at once when
    // motion is reduced), and the pulse started when the stop look wants it and it is not already
    // running, removed otherwise.
    void refresh();
    StopRecordButtonLook look() const;
    const NamedAnimations& animations() const { return m_animations; }
    double drawnDotRadius() const { return m_dotRadius; }

    void activate() override;
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovering = false;
    double m_dotRadius = 5.5;
    double m_pulse = 0;  // 0 at rest, 1 at the pulse's faint, small end
    NamedAnimations m_animations;
};

// The three meter dots, top to bottom.
using MeterDots = std::array<QColor, 3>;
MeterDots meterDots(bool enabled, float level);
// The alpha of a toggle's icon.
double toggleIconAlpha(bool on, bool hoveringIcon);

enum class ToggleZone { icon, chevron };

// A microphone or system-audio toggle: the meter, the icon zone and (for the microphone) a chevron.
class AudioLevelControl final : public AccessibleActionControl {
    Q_OBJECT
public:
    AudioLevelControl(QString activeSymbol, QString mutedSymbol, bool withChevron, QWidget* parent = nullptr);

    std::function<void(bool)> onTap;
    std::function<void(QWidget*)> onChevronTap;
    bool isInteractive = true;
    bool menuEnabled = true;
    bool enabled = true;

    void refreshIcon();
    void setLevel(float level);
    const MeterDots& dots() const { return m_dots; }
    QString currentSymbol() const { return enabled ? m_activeSymbol : m_mutedSymbol; }
    bool hasChevron() const { return m_withChevron; }
    QWidget* chevronHit() const { return m_chevronHit; }
    ToggleZone zoneAt(QPoint point) const;
    // The mouse-down rule at `point` (control coordinates).
    void click(QPoint point);

    void activate() override;
    QSize sizeHint() const override { return {m_withChevron ? 50 : 34, 36}; }

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void hover(std::optional<ToggleZone> zone);

    QString m_activeSymbol, m_mutedSymbol;
    bool m_withChevron;
    QWidget* m_iconHit;
    QWidget* m_chevronHit = nullptr;
    MeterDots m_dots;
    double m_iconAlpha = 0.92;
    double m_chevronAlpha = 1.0;
    std::optional<ToggleZone> m_hovered;
};

// The camera toggle: an icon zone and a chevron, both gated by isInteractive.
class ChevronToggleControl final : public AccessibleActionControl {
    Q_OBJECT
public:
    ChevronToggleControl(QString activeSymbol, QString mutedSymbol, QWidget* parent = nullptr);

    std::function<void(bool)> onTap;
    std::function<void(QWidget*)> onChevronTap;
    bool isInteractive = true;
    bool active = false;

    void refresh();
    QString currentSymbol() const { return active ? m_activeSymbol : m_mutedSymbol; }
    QWidget* chevronHit() const { return m_chevronHit; }
    ToggleZone zoneAt(QPoint point) const;
    void click(QPoint point);

    void activate() override;
    QSize sizeHint() const override { return {40, 36}; }

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void hover(std::optional<ToggleZone> zone);

    QString m_activeSymbol, m_mutedSymbol;
    QWidget* m_iconHit;
    QWidget* m_chevronHit;
    double m_iconAlpha = 0.5;
    double m_chevronAlpha = 1.0;
    std::optional<ToggleZone> m_hovered;
};

// A single-zone toggle of the same family (not placed in the bar).
class SimpleToggleControl final : public AccessibleActionControl {
    Q_OBJECT
public:
    SimpleToggleControl(QString activeSymbol, QString mutedSymbol, QWidget* parent = nullptr);

    std::function<void(bool)> onTap;
    bool active = false;

    void refresh();
    void activate() override;
    QSize sizeHint() const override { return {34, 36}; }

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_activeSymbol, m_mutedSymbol;
    bool m_hovering = false;
    double m_iconAlpha = 0.5;
};

class HUDIconButton final : public AccessibleActionControl {
    Q_OBJECT
public:
    // `symbolPointSize` and `weight` set the symbol's stroke; the icon is fitted into `iconSize`.
    HUDIconButton(QString symbol, QString accessibleTitle, QSize buttonSize, QSize iconSize, QWidget* parent = nullptr);

    std::function<void()> onTap;

    void activate() override;
    QSize sizeHint() const override { return m_buttonSize; }
    bool isHovering() const { return m_hovering; }

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_symbol;
    QSize m_buttonSize, m_iconSize;
    bool m_hovering = false;
};

// A 1 x 22 vertical rule.
class HUDDividerView final : public QWidget {
    Q_OBJECT
public:
    explicit HUDDividerView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace brimlark
