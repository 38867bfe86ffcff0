#include "TranscriptionsUnderWay.h"

#include "app/core/NotificationCenter.h"

#include <QString>

namespace brimlark {

TranscriptionsUnderWay& TranscriptionsUnderWay::shared() {
    static auto* const runs = new TranscriptionsUnderWay(NotificationCenter::shared());
    return *runs;
}

TranscriptionsUnderWay::TranscriptionsUnderWay(NotificationCenter& center) : center_(center) {}

TranscriptionsUnderWay::Mark TranscriptionsUnderWay::begin(const std::string& recordingPath) {
    {
        std::lock_guard guard(lock_);
        if (!paths_.insert(recordingPath).second) return nullptr;
    }
    announce(recordingPath, true);
    // The mark owns nothing: its deleter is the end of the work.
    return Mark(static_cast<const void*>(this), [this, recordingPath](const void*) { end(recordingPath); });
}

bool TranscriptionsUnderWay::contains(const std::string& recordingPath) const {
    std::lock_guard guard(lock_);
    return paths_.contains(recordingPath);
}

void TranscriptionsUnderWay::end(const std::string& recordingPath) {
    {
        std::lock_guard guard(lock_);
        paths_.erase(recordingPath);
    }
    announce(recordingPath, false);
}

void TranscriptionsUnderWay::announce(const std::string& recordingPath, bool running) {
    center_.post(kTranscriptionDidChangeNotification,
                 {{"recordingPath", QString::fromStdString(recordingPath)}, {"running", running}}, this);
}

} // namespace brimlark
