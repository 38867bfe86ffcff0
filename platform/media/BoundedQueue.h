#pragma once
// A bounded hand-over between two pipeline stages, with an explicit rule for a
// full queue. Live capture must never wait for an encoder, so its inputs drop
// (and count) what does not fit; an export has all the time it needs and must
// lose nothing, so its producer waits until there is room. Either way nobody
// polls: consumers and waiting producers sleep on a condition variable.
//
// All members are thread-safe.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace brimlark::platform {

enum class QueueFullPolicy {
    drop,  // live: the new item is refused and counted
    wait,  // export: the producer blocks until the consumer has made room
};

enum class PushOutcome {
    queued,
    dropped,  // full under the drop policy
    closed,   // closed before or while waiting: the item will never be taken
};

template <class T>
class BoundedQueue {
public:
    BoundedQueue(std::size_t capacity, QueueFullPolicy policy) : capacity_(capacity ? capacity : 1), policy_(policy) {}

    PushOutcome push(T item) {
        std::unique_lock lock(mutex_);
        if (policy_ == QueueFullPolicy::wait)
            roomChanged_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) return PushOutcome::closed;
        if (items_.size() >= capacity_) {
            ++dropped_;
            return PushOutcome::dropped;
        }
        items_.push_back(std::move(item));
        itemsChanged_.notify_one();
        return PushOutcome::queued;
    }

    // The next item; waits for one. Nothing once the queue is closed and empty.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        itemsChanged_.wait(lock, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        roomChanged_.notify_one();
        return item;
    }

    // The newest item queued, the older ones forgotten (their number is added to `skipped`);
    // nothing when the queue is empty. Never waits.
    std::optional<T> popNewest(std::int64_t& skipped) {
        std::deque<T> older;  // let go of after the lock: an item may hand a buffer back to its producer
        std::optional<T> newest;
        {
            std::lock_guard g(mutex_);
            if (items_.empty()) return std::nullopt;
            newest = std::move(items_.back());
            items_.pop_back();
            older.swap(items_);
            roomChanged_.notify_all();
        }
        skipped += static_cast<std::int64_t>(older.size());
        return newest;
    }

    // No more items are taken; the consumer still gets what is queued, and a
    // producer waiting for room returns `closed`. Idempotent.
    void close() {
        std::lock_guard g(mutex_);
        closed_ = true;
        itemsChanged_.notify_all();
        roomChanged_.notify_all();
    }

    // Closes and forgets what is queued (a cancelled pipeline).
    void clear() {
        std::lock_guard g(mutex_);
        closed_ = true;
        items_.clear();
        itemsChanged_.notify_all();
        roomChanged_.notify_all();
    }

    std::int64_t dropped() const {
        std::lock_guard g(mutex_);
        return dropped_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable itemsChanged_;
    std::condition_variable roomChanged_;
    std::deque<T> items_;
    const std::size_t capacity_;
    const QueueFullPolicy policy_;
    bool closed_ = false;
    std::int64_t dropped_ = 0;
};

} // namespace brimlark::platform
