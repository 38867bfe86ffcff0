#pragma once
// Getting back to the main thread. Work finished elsewhere (a worker, a serial
// queue, a library's callback thread) posts its result here; the post names
// who it is for, and it is dropped if that receiver is gone by the time the
// main thread gets to it.
//
//     postToMain(this, [this, text] { label_->setText(text); });       // a QObject
//     postToMain(weak_from_this(), [this, level] { show(level); });     // a weak owner
//
// Posting is always queued, even from the main thread, so a callback never
// runs inside the code that posted it.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

namespace brimlark {

// The receiver of a posted callback: a QObject living on the main thread
// (dropped once destroyed) or a weak owner (dropped once expired, and held alive
// while the callback runs). A null QObject counts as gone: work that should
// live as long as the application names the application object.
class Guard {
public:
    // Implicit, so a caller writes `this` or `weak_from_this()` where a guard goes.
    Guard(QObject* object) : object_(object), isObject_(true) {}
    template <class T>
    Guard(std::weak_ptr<T> owner) : owner_(std::move(owner)) {}
    template <class T>
    Guard(const std::shared_ptr<T>& owner) : owner_(std::weak_ptr<T>(owner)) {}

    // Main thread only. Empty when the receiver is gone; otherwise holding it
    // keeps a weak owner alive.
    std::shared_ptr<const void> lock() const;

private:
    QPointer<QObject> object_;
    bool isObject_ = false;
    std::weak_ptr<const void> owner_;
};

bool isMainThread();

// Any thread. Runs `work` on the main thread's event loop while `guard` lives;
// without an application object there is no loop, and `work` is dropped.
void postToMain(Guard guard, std::function<void()> work);

// Fences late callbacks: each new request advances the generation and keeps
// its token; a result that arrives with an older token is stale and ignored.
// Main thread only.
class Generation {
public:
    using Token = std::uint64_t;
    Token advance() { return ++current_; }
    bool isCurrent(Token token) const { return token == current_; }

private:
    Token current_ = 0;
};

} // namespace brimlark
