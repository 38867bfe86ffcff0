// The engine's work per sample (frames, audio buffers, levels, audio commands),
// all of it on the serial sample queue.

#include "RecordingCore/RecorderError.h"
#include "ScreenCaptureRecorder.h"

#include "RecordingCore/AudioSamples.h"
#include "platform/foundation/ProcessorTime.h"
#include "platform/foundation/Time.h"
#include "platform/media/MovieWriter.h"

#include <cmath>

namespace brimlark::recorder {

// --- the sample pipeline -------------------------------------------------------------------

namespace {
// "levels" messages at most this often.
constexpr auto kMeterInterval = std::chrono::milliseconds(100);
// A source's level counts as current this long after it was taken.
constexpr auto kLevelFreshness = std::chrono::seconds(1);
} // namespace

void ScreenCaptureRecorder::didOutputVideoFrame(platform::VideoFrame frame) {
    if (isFinished() || finishingWriter_) return;
    // Our capture hands on complete pictures only: no frame status to check.
    if (hasAnnouncedStart_) {
        appendScreenSample(std::move(frame));
        return;
    }
    // Until "started" is out, a frame begins the movie only while no "finishing"
    // is out, and a stop waits for a first frame already being written:
    // "started" never follows "finishing", and a movie begun is always finished.
    std::lock_guard announcement(announcementLock_);
    if (finishingAnnounced_) return;
    appendScreenSample(std::move(frame));
    movieBegun_ = writer_ && writer_->status() != platform::MovieWriterStatus::unknown;
}

void ScreenCaptureRecorder::didOutputAudio(RecordedAudioSource source, const AudioBuffer& buffer) {
    if (isFinished() || finishingWriter_) return;
    const bool microphone = source == RecordedAudioSource::microphone;
    if (healthTelemetry_) healthTelemetry_->recordAudioSample(microphone ? "microphone" : "system", buffer);
    appendAudioSample(buffer, microphone ? microphoneInput_ : systemAudioInput_, source);
}

void ScreenCaptureRecorder::appendScreenSample(platform::VideoFrame frame) {
    const std::int64_t pts = frame.ptsNanoseconds;
    if (!writer_) return;
    if (writer_->status() == platform::MovieWriterStatus::unknown) {
        if (!writer_->startWriting()) {
            storeFailure(writer_->error().value_or(RecorderError::unavailable("Could not start writing the recording.")));
            finishWriter();
            return;
        }
        writer_->startSession(pts);
        sessionStartTime_ = pts;
        monotonicNanosecondsAtStart_ = monotonicNanoseconds();
        processorNanosecondsAtStart_ = processorNanoseconds();
        if (const auto busy = processorTimes(usableProcessors())) processorsBusyNanosecondsAtStart_ = busy->busyNanoseconds;
    }
    if (writer_->status() == platform::MovieWriterStatus::failed) {
        // The writer failed on its own threads (a full disk): as a failed append.
        appendFailed();
        return;
    }
    if (writer_->status() != platform::MovieWriterStatus::writing || !hasVideoInput_) {
        ++framesDroppedByWriter_;
        return;
    }
    if (!appendVideo(std::move(frame))) return;
    if (!hasAnnouncedStart_ && writer_->status() == platform::MovieWriterStatus::writing) {
        hasAnnouncedStart_ = true;
        // "wallClock" estimates when the first frame was taken, not when it was handed on.
        double latency = static_cast<double>(monotonicNanoseconds() - pts) / 1e9;
        if (!(latency >= 0)) latency = 0;
        send({.kind = RecorderMessage::Kind::started,
              .wallClock = secondsSince1970(std::chrono::system_clock::now()) - latency});
    }
}

void ScreenCaptureRecorder::appendAudioSample(const AudioBuffer& buffer, std::optional<int> input,
                                              RecordedAudioSource source) {
    if (!input) return;
    if (!sessionStartTime_ || (buffer.ptsNanoseconds && *buffer.ptsNanoseconds < *sessionStartTime_)) return;
    if (!writer_ || writer_->status() != platform::MovieWriterStatus::writing) return;
    const bool enabled = enabledAt(source, buffer);
    if (enabled) {
        if (!appendAudio(*input, buffer)) return;
    } else {
        // The track keeps its timing: the same buffer, all zero.
        auto silent = RecorderAudioSamples::silence(buffer);
        if (!silent) {
            storeFailure(RecorderError::unavailable("Could not mute the audio input safely."));
            stop();
            return;
        }
        if (!appendAudio(*input, *silent)) return;
    }
}

void ScreenCaptureRecorder::didHearAudio(RecordedAudioSource source, float level) {
    // The meter shows sound as it arrives: a source's first buffers wait for their place
    // in time (up to a second when it sends in bursts), and a person checking the
    // microphone should not. It starts with the recording ("started" comes first), ends
    // with the finish, and follows a switch at once.
    if (isFinished() || finishingWriter_ || !hasAnnouncedStart_) return;
    if (!audioState_.isEnabled(source)) level = 0.0f;
    const auto now = std::chrono::steady_clock::now();
    if (source == RecordedAudioSource::microphone) {
        micLevel_ = level;
        microphoneLevelAt_ = now;
    } else {
        systemLevel_ = level;
        systemLevelAt_ = now;
    }
    emitLevelsIfDue();
}

bool ScreenCaptureRecorder::enabledAt(RecordedAudioSource source, const AudioBuffer& buffer) const {
    if (!buffer.ptsNanoseconds) return audioState_.isEnabled(source);
    // The last switch of this source at or before the buffer's time; before any, the state it
    // had before its first switch.
    std::optional<bool> before;
    for (auto it = audioSwitches_.rbegin(); it != audioSwitches_.rend(); ++it) {
        if (it->source != source) continue;
        if (it->atNanoseconds <= *buffer.ptsNanoseconds) return it->enabled;
        before = it->wasEnabled;
    }
    return before.value_or(audioState_.isEnabled(source));
}

void ScreenCaptureRecorder::emitLevelsIfDue() {
    const auto now = std::chrono::steady_clock::now();
    if (lastMeterEmission_ != std::chrono::steady_clock::time_point{} && now - lastMeterEmission_ < kMeterInterval)
        return;
    lastMeterEmission_ = now;
    const float microphone = now - microphoneLevelAt_ < kLevelFreshness ? micLevel_ : 0.0f;
    const float system = now - systemLevelAt_ < kLevelFreshness ? systemLevel_ : 0.0f;
    send({.kind = RecorderMessage::Kind::levels, .microphoneLevel = microphone, .systemLevel = system});
}

// The writer drops what does not fit its queues (capture never waits for the
// encoder); a dropped frame is counted, a refused sample means the writer failed.
bool ScreenCaptureRecorder::appendVideo(platform::VideoFrame frame) {
    switch (writer_->appendVideo(std::move(frame))) {
    case platform::AppendResult::appended: return true;
    case platform::AppendResult::dropped: ++framesDroppedByWriter_; return false;
    case platform::AppendResult::refused: break;
    }
    appendFailed();
    return false;
}

bool ScreenCaptureRecorder::appendAudio(int input, const AudioBuffer& buffer) {
    switch (writer_->appendAudio(input, buffer)) {
    case platform::AppendResult::appended: return true;
    case platform::AppendResult::dropped: return false;
    case platform::AppendResult::refused: break;
    }
    appendFailed();
    return false;
}

void ScreenCaptureRecorder::appendFailed() {
    if (stopRequestedAfterFailure_) return;  // one stop is enough; the first error stays
    stopRequestedAfterFailure_ = true;
    storeFailure(writer_->error().value_or(RecorderError::unavailable("Could not append media to the recording.")));
    controlQueue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->stop();
    });
}

void ScreenCaptureRecorder::applyAudioCommand(const RecorderCommand& command) {
    sampleQueue_->async([weak = weak_from_this(), command] {
        auto self = weak.lock();
        if (!self) return;
        bool applied = false;
        const bool wasEnabled = self->audioState_.isEnabled(command.source);
        if (!self->finishingWriter_ && !self->isFinished()) applied = self->audioState_.apply(command);
        if (applied) self->audioSwitches_.push_back({monotonicNanoseconds(), command.source, wasEnabled, command.enabled});
        // A source switched off is recorded as silence from now on; its meter
        // drops at once instead of showing the last sound until a new buffer comes.
        if (applied && !command.enabled) {
            if (command.source == RecordedAudioSource::microphone) self->micLevel_ = 0.0f;
            else self->systemLevel_ = 0.0f;
        }
        RecorderMessage answer{.kind = RecorderMessage::Kind::audioState,
                               .microphoneEnabled = self->audioState_.microphoneEnabled,
                               .systemEnabled = self->audioState_.systemEnabled,
                               .commandID = command.id};
        if (!applied) answer.error = "Choose this input before starting a recording.";
        self->send(answer);
    });
}

} // namespace brimlark::recorder
