#pragma once
// Heartbeats while a long export runs: a timer thread looks at the export's
// progress (first at once, then every interval) and sends a "heartbeat" message
// whenever it has grown since the last one, so the application can tell slow
// work from a helper that hangs. An export that stands still sends nothing.

#include "RecorderEvents.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace brimlark::recorder {

class RecorderExportProgress {
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{2000};

    // `progress` gives the share done (0 to 1); it is read on the timer thread.
    // The timer starts at once.
    explicit RecorderExportProgress(std::function<float()> progress,
                                    RecorderEvents& events = RecorderEvents::shared(),
                                    std::chrono::milliseconds interval = kDefaultInterval);
    ~RecorderExportProgress();
    RecorderExportProgress(const RecorderExportProgress&) = delete;
    RecorderExportProgress& operator=(const RecorderExportProgress&) = delete;

    // Cancels the timer; no heartbeat is sent once it returns. Idempotent.
    void stop();

    // One timer tick: a heartbeat when the progress is above the last one seen.
    void tick();

private:
    void run();

    std::function<float()> progress_;
    RecorderEvents& events_;
    std::chrono::milliseconds interval_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    float lastProgress_ = -1.0f;  // below any real progress, so the first tick always beats
    std::thread timer_;
};

} // namespace brimlark::recorder
