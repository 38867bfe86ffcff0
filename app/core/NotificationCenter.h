#pragma once
// The application's notifications, keyed by their literal names
// ("BrimlarkCaptureManagerDidUpdate", "BrimlarkTranscriptDidUpdate" …) and always
// delivered on the main thread.
//
//     auto token = NotificationCenter::shared().addObserver(
//         "BrimlarkTranscriptDidUpdate", this, [this](const Notification& n) { reload(n.userInfo); });
//     NotificationCenter::shared().post("BrimlarkTranscriptDidUpdate", {{"captureID", id}});
//
// An observer lives until its context object is destroyed or it is removed; a post
// from a worker thread is queued to the main thread, so observers never run concurrently.

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace brimlark {

struct Notification {
    std::string name;
    QVariantMap userInfo;
    const void* sender = nullptr;  // identity only, never dereferenced
};

class NotificationCenter {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    // The application's centre. Tests may make their own.
    static NotificationCenter& shared();

    // `context` guards the handler: once it is destroyed the handler is never called.
    Token addObserver(std::string name, QObject* context, Handler handler);
    void removeObserver(Token token);

    // Safe from any thread. On the main thread observers run before post returns;
    // elsewhere delivery is queued to the main thread's event loop.
    void post(std::string name, QVariantMap userInfo = {}, const void* sender = nullptr);

private:
    void deliver(const Notification& notification);

    struct Observer {
        Token token;
        std::string name;
        QPointer<QObject> context;
        Handler handler;
    };
    std::mutex mutex_;
    std::vector<Observer> observers_;
    Token nextToken_ = 1;
};

} // namespace brimlark
