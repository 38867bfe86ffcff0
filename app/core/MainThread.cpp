/*
 * Carries a callback to the application object's thread and tests there, just before running it,
 * whether its receiver still exists.
 */
#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace brimlark {

std::shared_ptr<const void> Guard::lock() const {
    // The flag picks the branch, since a destroyed QObject leaves object_ as null as a weak
    // owner's guard does.
    if (!isObject_) return owner_.lock();
    // A handle that owns nothing: the object's own life is Qt's.
    if (QObject* object = object_.data()) return std::shared_ptr<const void>(object, [](const void*) {});
    return nullptr;
}

bool isMainThread() {
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void postToMain(Guard guard, std::function<void()> work) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [guard = std::move(guard), work = std::move(work)] {
            // The handle lives to the end of the if statement, which keeps a weak owner alive
            // during work().
            if (const auto alive = guard.lock()) work();
        },
        Qt::QueuedConnection);
}

} // namespace brimlark
