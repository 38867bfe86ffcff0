#include "MicrophoneLevelMonitor.h"

#include "RecordingCore/AudioSamples.h"
#include "platform/audio/AudioCapture.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/Time.h"
#include "platform/system/Permissions.h"

#include <atomic>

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
        // The capture's handler uses the queue only while the capture runs, and the capture is stopped
        // on the queue before the queue ends.
        m_queue.async([state = m_state, queue = &m_queue, deviceID, report = std::move(report)]() mutable {
            state->stopCapture();
            if (!microphoneAuthorised()) return;  // never asked for here
            platform::AudioCaptureOptions options;
            // A named source that is gone fails to connect: there is no fall-back to the default.
            options.source = deviceID.empty() || deviceID == "default" ? platform::kDefaultMicrophoneSource : deviceID;
            options.channels = 1;
            options.streamName = "Brimlark microphone meter";
            // Buffers arrive on PulseAudio's thread; the level goes out on the queue, one report at a time.
            const std::weak_ptr<State> weakState = state;
            auto capture = std::make_unique<platform::AudioCapture>(
                options,
                [weakState, queue](const AudioBuffer& buffer) {
                    const std::int64_t now = monotonicNanoseconds();
                    const auto live = weakState.lock();
                    if (!live || now - live->lastEmission.load() < reportInterval) return;
                    live->lastEmission.store(now);
                    const float level = RecorderAudioSamples::level(buffer);
                    queue->async([weakState, level] {
                        if (const auto s = weakState.lock(); s && s->report) s->report(level);
                    });
                },
                nullptr);  // a lost microphone: the meter shows nothing until it is back
            try {
                capture->start();
            } catch (const std::exception&) {
                return;  // silent: the meter shows nothing
            }
            state->report = std::move(report);
            state->capture = std::move(capture);
        });
    }

    void stop() override {
        m_queue.async([state = m_state] { state->stopCapture(); });
    }

private:
    static bool microphoneAuthorised() {
        try {
            return platform::systemPermissions().status(platform::PermissionKind::microphone).state ==
                   platform::PermissionState::granted;
        } catch (const std::exception&) {
            return false;  // an unreadable override
        }
    }

    struct State {
        // On the queue only.
        std::unique_ptr<platform::AudioCapture> capture;
        Report report;
        // On PulseAudio's thread; kept from one run to the next.
        std::atomic<std::int64_t> lastEmission{0};
        void stopCapture() {
            if (capture) capture->stop();
            capture.reset();
            report = nullptr;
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
