/*
 * Keeps a list of observers under a mutex and hands a posted notification to those registered
 * under its name. post either calls deliver directly or queues it on the application's thread;
 * deliver copies the matching handlers under the lock and calls them after releasing it.
 */
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace brimlark {

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, QObject* context, Handler handler) {
    std::lock_guard lock(mutex_);
    // Tokens count up from 1 and are not reused, so removing one twice does nothing.
    const Token token = nextToken_++;
    observers_.push_back({token, std::move(name), QPointer<QObject>(context), std::move(handler)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [token](const Observer& o) { return o.token == token; });
}

void NotificationCenter::post(std::string name, QVariantMap userInfo, const void* sender) {
    Notification notification{std::move(name), std::move(userInfo), sender};
    auto* app = QCoreApplication::instance();
    // Without an application object there is no event loop to queue on, so the handlers run on the
    // calling thread.
    if (!app || QThread::currentThread() == app->thread()) {
        deliver(notification);
        return;
    }
    // The lambda owns a copy of the notification but holds a bare this: the centre must outlive
    // the queued call.
    QMetaObject::invokeMethod(app, [this, notification] { deliver(notification); }, Qt::QueuedConnection);
}

void NotificationCenter::deliver(const Notification& notification) {
    // Copy the matching handlers first: a handler may add or remove observers.
    std::vector<std::pair<QPointer<QObject>, Handler>> matching;
    {
        // The mutex is not recursive, so holding it while a handler calls addObserver or
        // removeObserver would deadlock.
        std::lock_guard lock(mutex_);
        // Dead observers are pruned here, on the next delivery of whatever name; one added with a
        // null context goes the same way, uncalled.
        std::erase_if(observers_, [](const Observer& o) { return o.context.isNull(); });
        for (const auto& o : observers_)
            if (o.name == notification.name) matching.emplace_back(o.context, o.handler);
    }
    // The context is tested again because an earlier handler in this loop may have destroyed it.
    // An observer removed during the loop is still called, from the copy.
    for (auto& [context, handler] : matching)
        if (!context.isNull()) handler(notification);
}

} // namespace brimlark
