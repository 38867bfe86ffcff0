/*
 * Keeps at most one animation per name and answers which of them run. The map holds QPointers, so
 * an animation that ended and deleted itself leaves a null entry, which the queries treat as not
 * running.
 */
#include "NamedAnimations.h"

#include <QAbstractAnimation>

namespace brimlark {

bool NamedAnimations::isRunning(const QString& name) const {
    const QAbstractAnimation* running = animation(name);
    return running && running->state() == QAbstractAnimation::Running;
}

QAbstractAnimation* NamedAnimations::animation(const QString& name) const {
    const auto it = m_animations.find(name);
    return it == m_animations.end() ? nullptr : it->second.data();
}

QStringList NamedAnimations::runningNames() const {
    QStringList names;
    for (const auto& [name, animation] : m_animations)
        if (animation && animation->state() == QAbstractAnimation::Running) names << name;
    return names;
}

void NamedAnimations::start(const QString& name, QAbstractAnimation* animation) {
    remove(name);
    if (!animation) return;
    m_animations[name] = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void NamedAnimations::remove(const QString& name) {
    const auto it = m_animations.find(name);
    if (it == m_animations.end()) return;
    // The entry goes before stop(), because stop() emits signals at once and their handlers may
    // call back into this map; the local pointer keeps the animation in reach.
    QPointer<QAbstractAnimation> animation = it->second;
    m_animations.erase(it);
    if (animation) {
        animation->stop();  // deletes it (DeleteWhenStopped) from the event loop
    }
}

} // namespace brimlark
