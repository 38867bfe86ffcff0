#include "SerialQueue.h"

namespace brimlark {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { run(state); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard g(state_->mutex);
        state_->ending = true;
        state_->ready.notify_one();
    }
    if (isCurrent())
        thread_.detach();
    else
        thread_.join();
}

void SerialQueue::async(std::function<void()> work) {
    std::lock_guard g(state_->mutex);
    state_->work.push_back(std::move(work));
    state_->ready.notify_one();
}

void SerialQueue::run(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(state->mutex);
            state->ready.wait(lock, [&] { return !state->work.empty() || state->ending; });
            if (state->work.empty()) return;
            work = std::move(state->work.front());
            state->work.pop_front();
        }
        work();
    }
}

} // namespace brimlark
