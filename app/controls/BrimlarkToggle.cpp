/*
 * Draws a switch whose knob position and track colour both follow m_progress, and flips it on user
 * action. activate() changes the state through setState and then tells the listeners; setState
 * informs assistive technology and leaves the drawing to refresh. m_state changes at once, while
 * m_progress catches up through the animation's valueChanged signal.
 */
#include "BrimlarkToggle.h"

#include "Theme.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace brimlark {

QRectF ToggleGeometry::track(QSizeF bounds) {
    return {(bounds.width() - trackWidth) / 2, (bounds.height() - trackHeight) / 2, trackWidth, trackHeight};
}

QRectF ToggleGeometry::knob(QSizeF bounds, bool on) {
    const QRectF t = track(bounds);
    // In a 40 px square the track runs from x 1 to 39, so the knob's left edge is at 1 + 2 = 3
    // when off and 39 - 2 - 18 = 19 when on.
    const double x = on ? t.right() - knobInset - knobSize : t.left() + knobInset;
    return {x, t.top() + knobInset, knobSize, knobSize};
}

BrimlarkToggle::BrimlarkToggle(QWidget* parent) : AccessibleActionControl(parent) {
    setAccessibleRole(QAccessible::CheckBox);
    setFixedSize(standardSize, standardSize);
    setCursor(Qt::PointingHandCursor);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(160);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toDouble();
        update();
    });
    refresh(false);
}

void BrimlarkToggle::setState(Qt::CheckState state) {
    assertMainThread();
    if (state == m_state) return;
    m_state = state;
    QAccessible::State changed;
    // This marks which flag changed, not its new value. Listeners query the control for that, so
    // m_state is already updated.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    refresh(!reduceMotion());
}

void BrimlarkToggle::activate() {
    assertMainThread();
    // Needed here too, since activate() can be called without going through
    // accessibilityPerformPress.
    if (!isEnabled()) return;
    setState(m_state == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    emit toggled(m_state);
    // m_state is read again here, so if a directly connected toggled() slot assigns another state,
    // the callback receives that one.
    if (m_onToggle) m_onToggle(m_state);
}

bool BrimlarkToggle::isAnimating() const { return m_animation->state() == QAbstractAnimation::Running; }

void BrimlarkToggle::refresh(bool animated) {
    const double target = isOn() ? 1.0 : 0.0;
    m_animation->stop();
    if (animated && m_progress != target) {
        // Starts from where the knob is drawn now, so a flip back at 0.4 runs from 0.4 to 0
        // without a jump.
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(target);
        m_animation->start();
    } else {
        m_progress = target;
    }
    update();
}

void BrimlarkToggle::paintControl(QPainter& painter) {
    if (!isEnabled()) painter.setOpacity(0.45);
    const QSizeF bounds = size();
    const QRectF track = ToggleGeometry::track(bounds);
    const QColor off = whiteAlpha(0.18), on = brimlarkAccent(this);
    const double t = m_progress;
    // Alpha is blended along with the colour channels, so the track also changes its translucency
    // as the knob travels.
    const QColor trackColour = QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * t,
                                                off.greenF() + (on.greenF() - off.greenF()) * t,
                                                off.blueF() + (on.blueF() - off.blueF()) * t,
                                                off.alphaF() + (on.alphaF() - off.alphaF()) * t);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColour);
    painter.drawRoundedRect(track, 11, 11);

    const QRectF offKnob = ToggleGeometry::knob(bounds, false);
    // Halfway, at t 0.5, the knob's left edge is at 3 + 16 * 0.5 = 11.
    const QRectF knob = offKnob.translated((ToggleGeometry::knob(bounds, true).left() - offKnob.left()) * t, 0);
    // A soft shadow just under the knob.
    painter.setBrush(withAlpha(Qt::black, 0.12));
    painter.drawEllipse(knob.adjusted(-0.75, -0.25, 0.75, 1.25));
    // This second, tighter ellipse overlaps the first, making the shadow darker close to the knob.
    painter.setBrush(withAlpha(Qt::black, 0.13));
    painter.drawEllipse(knob.adjusted(-0.25, 0.25, 0.25, 0.75));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}

void BrimlarkToggle::mousePressEvent(QMouseEvent* event) {
    assertMainThread();
    // The switch flips on mouse down; dragging afterwards changes nothing.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint())) {
        setFocus(Qt::MouseFocusReason);
        activate();
        event->accept();
        return;
    }
    AccessibleActionControl::mousePressEvent(event);
}

void BrimlarkToggle::changeEvent(QEvent* event) {
    // Also arrives when an ancestor is enabled or disabled. The repaint applies or removes the
    // dimming.
    if (event->type() == QEvent::EnabledChange) {
        if (isEnabled())
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        update();
    }
    AccessibleActionControl::changeEvent(event);
}

} // namespace brimlark
