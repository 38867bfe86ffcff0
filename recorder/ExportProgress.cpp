/*
 * Polls a progress function from a timer thread and sends a heartbeat when the value has grown.
 * run() alternates tick() with a wait that stop() can cut short; lock_ guards the stop flag and
 * the last value seen. Readings of 0.1, 0.1 and 0.3 send two heartbeats.
 */
#include "ExportProgress.h"

namespace brimlark::recorder {

RecorderExportProgress::RecorderExportProgress(std::function<float()> progress, RecorderEvents& events,
                                               std::chrono::milliseconds interval)
    : progress_(std::move(progress)), events_(events), interval_(interval) {
    timer_ = std::thread([this] { run(); });
}

RecorderExportProgress::~RecorderExportProgress() { stop(); }

void RecorderExportProgress::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A thread cannot join itself, so a stop() made from within the progress function skips the
    // join.
    if (timer_.joinable() && timer_.get_id() != std::this_thread::get_id()) timer_.join();
}

void RecorderExportProgress::tick() {
    const float now = progress_();
    {
        std::lock_guard guard(lock_);
        if (!(lastProgress_ < now)) return;  // also ignores a NaN reading
        lastProgress_ = now;
    }
    events_.send({.kind = RecorderMessage::Kind::heartbeat});
}

void RecorderExportProgress::run() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        // tick() takes lock_ itself, and std::mutex is not recursive.
        guard.unlock();
        tick();
        guard.lock();
        wake_.wait_for(guard, interval_, [this] { return stopping_; });
    }
}

} // namespace brimlark::recorder
