#pragma once
// The recordings being transcribed on this computer right now, whoever started the work (the
// capture manager after a recording, the workflow for a review window). A window that opens or
// is open meanwhile shows the transcript in the making, and nobody starts a second transcription
// of the same recording. Each start and end is announced with "BrimlarkTranscriptionDidChange".
// Thread-safe: a mark may be let go of on any thread.

#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace brimlark {

class NotificationCenter;

// User info: "recordingPath" (as the work was marked) and "running" (a bool).
inline constexpr const char* kTranscriptionDidChangeNotification = "BrimlarkTranscriptionDidChange";

class TranscriptionsUnderWay {
public:
    // Held by the work for as long as it runs: the recording counts as being transcribed until the
    // last copy goes.
    using Mark = std::shared_ptr<const void>;

    // Never destroyed: work still running at exit may let go of its mark late.
    static TranscriptionsUnderWay& shared();
    // Tests pass a centre of their own.
    explicit TranscriptionsUnderWay(NotificationCenter& center);
    ~TranscriptionsUnderWay();
    TranscriptionsUnderWay(const TranscriptionsUnderWay&) = delete;
    TranscriptionsUnderWay& operator=(const TranscriptionsUnderWay&) = delete;

    // Marks `recordingPath` as being transcribed; none, and nothing announced, when it already is.
    Mark begin(const std::string& recordingPath);
    bool contains(const std::string& recordingPath) const;

private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the marks, which may outlive the list
};

} // namespace brimlark
