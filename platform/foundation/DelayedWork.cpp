#include "DelayedWork.h"

#include <condition_variable>
#include <map>
#include <thread>
#include <utility>

namespace brimlark {

// The one thread that runs every delayed block. It starts with the first block
// and is joined at exit; blocks still pending then are dropped.
class TimerThread {
public:
    using Clock = std::chrono::steady_clock;

    static TimerThread& shared() {
        static TimerThread timers;
        return timers;
    }

    ~TimerThread() {
        {
            std::lock_guard g(mutex_);
            ending_ = true;
            pending_.clear();
            changed_.notify_one();
        }
        if (!thread_.joinable()) return;
        // exit() called from a block: it never returns to this thread's loop.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }

    void add(Clock::time_point deadline, std::shared_ptr<DelayedWork> item) {
        std::lock_guard g(mutex_);
        if (ending_) return;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        // Equal deadlines keep the order they were scheduled in.
        pending_.emplace(deadline, std::move(item));
        changed_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!ending_) {
            if (pending_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto first = pending_.begin();
            if (Clock::now() < first->first) {
                changed_.wait_until(lock, first->first);
                continue;
            }
            std::shared_ptr<DelayedWork> item = std::move(first->second);
            pending_.erase(first);
            lock.unlock();
            if (auto work = item->take()) work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, std::shared_ptr<DelayedWork>> pending_;
    bool ending_ = false;
    std::thread thread_;
};

std::shared_ptr<DelayedWork> DelayedWork::schedule(std::chrono::milliseconds delay, std::function<void()> work) {
    auto item = std::make_shared<DelayedWork>();
    item->work_ = std::move(work);
    TimerThread::shared().add(std::chrono::steady_clock::now() + delay, item);
    return item;
}

void DelayedWork::cancel() {
    std::function<void()> dropped;
    std::lock_guard g(mutex_);
    dropped.swap(work_);
}

std::function<void()> DelayedWork::take() {
    std::lock_guard g(mutex_);
    return std::exchange(work_, nullptr);
}

} // namespace brimlark
