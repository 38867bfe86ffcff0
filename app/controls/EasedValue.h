#pragma once
// A drawn value (a fill colour, a scale, an opacity) that eases out to each new target over a fixed
// time, or jumps there when motion is reduced. The owner widget repaints on every step.

#include <QObject>
#include <QVariant>

class QVariantAnimation;
class QWidget;

namespace brimlark {

class EasedValue final : public QObject {
public:
    // Starts at `initial` without animating; `owner` is repainted while the value moves.
    EasedValue(const QVariant& initial, int durationMs, QWidget* owner);

    // Moves towards `target`; a target equal to the current one changes nothing.
    void setTarget(const QVariant& target);
    QVariant value() const { return m_value; }
    QVariant target() const { return m_target; }

private:
    QWidget* m_owner;
    QVariant m_value;
    QVariant m_target;
    QVariantAnimation* m_animation;
};

} // namespace brimlark
