#pragma once
// A serial queue: one thread of its own running submitted blocks one at a
// time, in the order they were submitted. The helper runs each recording's
// samples and control on queues like this; the application uses one where a
// component's blocking work must stay in order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace brimlark {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Runs what was already submitted, then ends its thread. Destroyed from one
    // of its own blocks (its last owner let go there), the thread finishes that
    // block and the rest on its own: it holds only the queue's shared state.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Any thread.
    void async(std::function<void()> work);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    const std::string& label() const { return label_; }

private:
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

} // namespace brimlark
