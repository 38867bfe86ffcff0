#pragma once
// The execution pieces the recording engine is built from: a serial queue
// (one thread running submitted blocks in order) and a cancellable delayed
// block (the start and stop time-outs).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace brimlark::recorder {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Runs what was already submitted, then ends its thread (detached when the
    // last owner lets go from a block of this very queue).
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    const std::string& label() const { return label_; }

private:
    // Shared with the thread, which may outlive the queue object (see the destructor).
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> work;
        bool ending = false;
    };
    static void run(const std::shared_ptr<State>& state);
    std::string label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// A block that runs once on a thread of its own after a delay, unless cancelled first.
class DelayedWork {
public:
    static std::shared_ptr<DelayedWork> schedule(std::chrono::milliseconds delay, std::function<void()> work);
    // After it returns the block will not start (it may be running already).
    void cancel();

private:
    std::mutex mutex_;
    std::condition_variable cancelled_;
    bool isCancelled_ = false;
};

} // namespace brimlark::recorder
