/*
 * Runs one animation per value: setTarget() starts it from whatever is drawn now, and its steps
 * write m_value and repaint the owner.
 */
#include "EasedValue.h"

#include "Theme.h"

#include <QVariantAnimation>
#include <QWidget>

namespace brimlark {

EasedValue::EasedValue(const QVariant& initial, int durationMs, QWidget* owner)
    : QObject(owner), m_owner(owner), m_value(initial), m_target(initial), m_animation(new QVariantAnimation(this)) {
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v;
        m_owner->update();
    });
    // Interpolated colours lose precision on the way; the end is the target exactly.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_value = m_target;
        m_owner->update();
    });
}

void EasedValue::setTarget(const QVariant& target) {
    if (target == m_target) return;
    m_target = target;
    // stop() does not emit finished(), so the handler that copies m_target does not run here and
    // the drawn value stays where it was.
    m_animation->stop();
    if (reduceMotion()) {
        m_value = target;
        m_owner->update();
        return;
    }
    // Starting from the drawn value keeps a change of target halfway through from making a jump.
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->start();
}

} // namespace brimlark
