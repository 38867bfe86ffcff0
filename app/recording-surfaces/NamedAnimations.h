#pragma once
// A surface's running animations, by name ("brimlark.record.pulse" …), so that code can ask whether
// one is already running before starting it again, and tests can ask which run.

#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>

class QAbstractAnimation;

namespace brimlark {

class NamedAnimations {
public:
    // Whether an animation under `name` runs now.
    bool isRunning(const QString& name) const;
    QAbstractAnimation* animation(const QString& name) const;
    // The names of the running animations, sorted.
    QStringList runningNames() const;

    // Stops and drops the animation under `name`, if any, then starts `animation` under it; the
    // animation is deleted when it stops or is replaced.
    void start(const QString& name, QAbstractAnimation* animation);
    // Stops and drops the animation under `name`; nothing when there is none.
    void remove(const QString& name);

private:
    std::map<QString, QPointer<QAbstractAnimation>> m_animations;
};

} // namespace brimlark
