/*
 * Keeps the set of recording paths being transcribed, guarded by a mutex, and ties each entry to a
 * shared mark. begin inserts the path and announces the start; the mark's deleter erases it and
 * announces the end. Both post after letting go of the lock, so an observer called during the post
 * can use contains without a deadlock.
 */
#include "TranscriptionsUnderWay.h"

#include "app/core/NotificationCenter.h"

#include <QString>

namespace brimlark {

struct TranscriptionsUnderWay::State {
    explicit State(NotificationCenter& center) : center(center) {}

    void announce(const std::string& recordingPath, bool running) {
        center.post(kTranscriptionDidChangeNotification,
                    {{"recordingPath", QString::fromStdString(recordingPath)}, {"running", running}}, this);
    }

    NotificationCenter& center;
    std::mutex lock;
    std::set<std::string> paths;
};

TranscriptionsUnderWay& TranscriptionsUnderWay::shared() {
    static auto* const runs = new TranscriptionsUnderWay(NotificationCenter::shared());
    return *runs;
}

TranscriptionsUnderWay::TranscriptionsUnderWay(NotificationCenter& center) : state_(std::make_shared<State>(center)) {}

TranscriptionsUnderWay::~TranscriptionsUnderWay() = default;

TranscriptionsUnderWay::Mark TranscriptionsUnderWay::begin(const std::string& recordingPath) {
    {
        std::lock_guard guard(state_->lock);
        if (!state_->paths.insert(recordingPath).second) return nullptr;
    }
    state_->announce(recordingPath, true);
    // The mark owns nothing: its deleter is the end of the work. Work that outlives the list
    // (a callback still queued as its owner goes) ends without it.
    return Mark(static_cast<const void*>(this), [weak = std::weak_ptr<State>(state_), recordingPath](const void*) {
        // The locked pointer keeps the state alive through the erase and the announcement, even if
        // the list is destroyed meanwhile.
        const auto state = weak.lock();
        if (!state) return;
        {
            std::lock_guard guard(state->lock);
            state->paths.erase(recordingPath);
        }
        state->announce(recordingPath, false);
    });
}

bool TranscriptionsUnderWay::contains(const std::string& recordingPath) const {
    std::lock_guard guard(state_->lock);
    return state_->paths.contains(recordingPath);
}

} // namespace brimlark
