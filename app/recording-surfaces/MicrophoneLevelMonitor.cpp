/*
 * Meters a microphone through an AudioCapture and hands its level to a callback. start() and
 * stop() return without waiting: they put their work on one serial queue, which alone touches the
 * shared State, so calls take effect in the order they were made. Levels come from the capture's
 * own callback, which thins them to one per reportInterval.
 */
#include "MicrophoneLevelMonitor.h"

#include "RecordingCore/AudioSamples.h"
#include "platform/audio/AudioCapture.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/Time.h"

#include <atomic>
#include <mutex>

namespace brimlark {

namespace {

constexpr std::int64_t reportInterval = 100'000'000;  // ns: the meter redraws ten times a second

class PulseMicrophoneLevelMonitor final : public MicrophoneLevelMonitor {
public:
    PulseMicrophoneLevelMonitor() : m_state(std::make_shared<State>()), m_queue("brimlark.microphone-meter") {}

    ~PulseMicrophoneLevelMonitor() override {
        stop();
        // The queue's destructor runs the stop before the monitor goes.
    }

    void start(const std::string& deviceID, Report report) override {
        m_queue.async([state = m_state, deviceID, report = std::move(report)]() mutable {
            // A new start replaces the running capture, so two captures do not meter at once. The
            // task holds the State by shared pointer and does not touch the monitor itself.
            state->stopCapture();
            platform::AudioCaptureOptions options;
            options.source = deviceID.empty() || deviceID == "default" ? platform::kDefaultMicrophoneSource : deviceID;
            options.channels = 1;
            options.streamName = "Brimlark microphone meter";
            auto lastReport = std::make_shared<std::atomic<std::int64_t>>(0);
            auto capture = std::make_unique<platform::AudioCapture>(
                options,
                [report, lastReport](const AudioBuffer& buffer) {
                    const std::int64_t now = monotonicNanoseconds();
                    // Buffers that come less than 0.1 s after the last report are dropped: after a
                    // report at 5.00 s, one at 5.06 s is skipped and one at 5.10 s is reported.
                    if (now - lastReport->load() < reportInterval) return;
                    lastReport->store(now);
                    report(RecorderAudioSamples::level(buffer));
                },
                [](const Error&) {});
            try {
                capture->start();
            } catch (const std::exception&) {
                return;  // silent: the meter stays at 0
            }
            // Stored after start() succeeded; a capture that threw is destroyed with this task and
            // State stays empty.
            state->capture = std::move(capture);
        });
    }

    void stop() override {
        m_queue.async([state = m_state] { state->stopCapture(); });
    }

private:
    // Touched on the queue only.
    struct State {
        std::unique_ptr<platform::AudioCapture> capture;
        void stopCapture() {
            if (capture) capture->stop();
            capture.reset();
        }
    };
    std::shared_ptr<State> m_state;
    SerialQueue m_queue;
};

} // namespace

std::unique_ptr<MicrophoneLevelMonitor> MicrophoneLevelMonitor::makeSystemMonitor() {
    return std::make_unique<PulseMicrophoneLevelMonitor>();
}

} // namespace brimlark
