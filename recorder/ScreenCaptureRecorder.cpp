#include "ScreenCaptureRecorder.h"

#include "CaptureConfiguration.h"
#include "OutputFiles.h"
#include "RecordingCore/AudioSamples.h"
#include "RecordingCore/RecorderError.h"
#include "RecorderSelfTest.h"

#include "RecordingCore/RecordingQuality.h"
#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioDevices.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/display/ShareableContent.h"
#include "platform/display/XDeadline.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/foundation/ProcessorTime.h"
#include "platform/foundation/Time.h"
#include "platform/media/MovieWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace brimlark::recorder {

using WriterStatus = platform::MovieWriterStatus;

namespace {
// The writer's status in the terms of the helper's writer-status rule (its self-test).
recorder::MovieWriterStatus ruleStatus(WriterStatus status) {
    switch (status) {
    case WriterStatus::unknown: return recorder::MovieWriterStatus::unknown;
    case WriterStatus::writing: return recorder::MovieWriterStatus::writing;
    case WriterStatus::completed: return recorder::MovieWriterStatus::completed;
    case WriterStatus::failed: return recorder::MovieWriterStatus::failed;
    case WriterStatus::cancelled: return recorder::MovieWriterStatus::cancelled;
    }
    return recorder::MovieWriterStatus::unknown;
}
} // namespace

// The capture stream: the screen capture and the audio captures behind one
// start and one stop, delivering every sample on the engine's sample queue.
class CaptureStream : public std::enable_shared_from_this<CaptureStream> {
public:
    CaptureStream(const CaptureFilter& filter, const StreamConfiguration& configuration,
                  std::weak_ptr<ScreenCaptureRecorder> delegate, SerialQueue& sampleQueue, SerialQueue& controlQueue)
        : configuration_(configuration), delegate_(std::move(delegate)), sampleQueue_(sampleQueue),
          controlQueue_(controlQueue) {
        platform::ScreenCaptureOptions options;
        options.frameRate = configuration.frameRate;
        options.queueDepth = configuration.queueDepth;
        options.showsCursor = configuration.showsCursor;
        const Rect& content = filter.contentRect;
        switch (filter.kind) {
        case CaptureFilter::Kind::display:
        case CaptureFilter::Kind::application:
            // The source rectangle is within the content (the display's frame); the capture wants root pixels.
            options.kind = platform::ScreenCaptureOptions::Kind::area;
            options.area = {content.x + configuration.sourceRect.x, content.y + configuration.sourceRect.y,
                            configuration.sourceRect.width, configuration.sourceRect.height};
            // A whole display stays whole when its size changes (scaled into the movie);
            // a part of one stays the part it is.
            if (configuration.sourceRect == Rect{0, 0, content.width, content.height})
                options.followedDisplay = filter.display.id;
            if (filter.kind == CaptureFilter::Kind::display)
                options.excludedWindowIds = filter.excludedWindowIds;
            else
                options.onlyProcessId = filter.applicationProcessId;
            break;
        case CaptureFilter::Kind::window:
            options.kind = platform::ScreenCaptureOptions::Kind::window;
            options.windowId = filter.window ? filter.window->id : 0;
            break;
        }
        screenOptions_ = options;
    }

    // The outputs; the engine adds them before the capture starts.
    void addScreenOutput() {
        auto weakDelegate = delegate_;
        SerialQueue& queue = sampleQueue_;
        SerialQueue& control = controlQueue_;
        screen_ = std::make_unique<platform::ScreenCapture>(
            screenOptions_,
            [weakDelegate, &queue](platform::VideoFrame frame) {
                queue.async([weakDelegate, frame = std::move(frame)]() mutable {
                    if (auto d = weakDelegate.lock()) d->didOutputVideoFrame(std::move(frame));
                });
            },
            [weakDelegate, &control](const Error& error) {
                control.async([weakDelegate, error] {
                    if (auto d = weakDelegate.lock()) d->didStopWithError(error);
                });
            },
            [weakDelegate, &queue](std::int64_t stoppedAt, std::int64_t resumedAt) {
                queue.async([weakDelegate, stoppedAt, resumedAt] {
                    if (auto d = weakDelegate.lock()) d->captureDidPause(stoppedAt, resumedAt);
                });
            });
    }

    void addAudioOutput(RecordedAudioSource source) {
        platform::AudioCaptureOptions options;
        options.sampleRate = configuration_.sampleRate;
        options.channels = configuration_.channelCount;
        if (source == RecordedAudioSource::system) {
            options.source = platform::kSystemAudioSource;
            options.streamName = "Brimlark system audio";
        } else {
            const auto& device = configuration_.microphoneCaptureDeviceID;
            options.source = device && !device->empty() ? *device : platform::kDefaultMicrophoneSource;
            options.streamName = "Brimlark microphone";
        }
        auto weakDelegate = delegate_;
        SerialQueue& queue = sampleQueue_;
        // A gap's beginning and end go on the sample queue like the buffers: in
        // the order they happened, and before the finish that a stop queues there
        // once the captures have ended.
        auto capture = std::make_unique<platform::AudioCapture>(
            options,
            [weakDelegate, &queue, source](const AudioBuffer& buffer) {
                queue.async([weakDelegate, source, buffer] {
                    if (auto d = weakDelegate.lock()) d->didOutputAudio(source, buffer);
                });
            },
            [weakDelegate, &queue](const platform::AudioCaptureGap& gap) {
                queue.async([weakDelegate, gap] {
                    if (auto d = weakDelegate.lock()) d->audioSourceDidStop(gap);
                });
            },
            [weakDelegate, &queue](const platform::AudioCaptureGap& gap) {
                queue.async([weakDelegate, gap] {
                    if (auto d = weakDelegate.lock()) d->audioSourceDidResume(gap);
                });
            },
            [weakDelegate, &queue, source](const AudioBuffer& buffer) {
                queue.async([weakDelegate, source, level = RecorderAudioSamples::level(buffer)] {
                    if (auto d = weakDelegate.lock()) d->didHearAudio(source, level);
                });
            });
        (source == RecordedAudioSource::system ? system_ : microphone_) = std::move(capture);
    }

    // Starts everything on a thread of its own and reports once.
    void startCapture(std::function<void(std::optional<Error>)> completion) {
        std::thread([self = shared_from_this(), completion = std::move(completion)] {
            std::optional<Error> error;
            {
                std::lock_guard g(self->lifecycle_);
                try {
                    if (!self->stopped_) {
                        // Audio first: its streams take a moment to run, the picture none.
                        const auto go = [&self] { return !self->startCancelled_.load(); };
                        if (self->system_ && go()) self->system_->start();
                        if (self->microphone_ && go()) self->microphone_->start();
                        if (self->screen_ && go()) self->screen_->start();
                    }
                } catch (const Error& e) {
                    error = e;
                } catch (const std::exception& e) {
                    error = RecorderError::unavailable(e.what());
                }
            }
            completion(error);
        }).detach();
    }

    // A stop that came while the stream starts: the parts not started yet never
    // start. Any thread; takes no lock, as the start holds `lifecycle_`.
    void cancelStart() { startCancelled_ = true; }

    void stopCapture(std::function<void(std::optional<Error>)> completion) {
        // The stop is now, however late a busy machine runs the thread that carries it out.
        std::thread([self = shared_from_this(), completion = std::move(completion), at = monotonicNanoseconds()] {
            self->stopNow(at);
            completion(std::nullopt);
        }).detach();
    }

    void stopNow(std::optional<std::int64_t> stoppedAtNanoseconds = std::nullopt) {
        std::lock_guard g(lifecycle_);
        stopped_ = true;
        if (screen_) screen_->stop(stoppedAtNanoseconds);
        if (system_) system_->stop();
        if (microphone_) microphone_->stop();
    }

    platform::ScreenCapture::Statistics screenStatistics() const {
        return screen_ ? screen_->statistics() : platform::ScreenCapture::Statistics{};
    }

private:
    StreamConfiguration configuration_;
    platform::ScreenCaptureOptions screenOptions_;
    std::weak_ptr<ScreenCaptureRecorder> delegate_;
    SerialQueue& sampleQueue_;
    SerialQueue& controlQueue_;
    std::mutex lifecycle_;  // start and stop never overlap
    bool stopped_ = false;
    std::atomic<bool> startCancelled_{false};
    std::unique_ptr<platform::ScreenCapture> screen_;
    std::unique_ptr<platform::AudioCapture> system_;
    std::unique_ptr<platform::AudioCapture> microphone_;
};

namespace {
// Stops the stream on a thread of its own; false when that has not finished by
// `deadline` (a capture stuck on an X server that does not answer).
bool stopWithin(const std::shared_ptr<CaptureStream>& stream, std::chrono::milliseconds deadline) {
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    std::thread([stream, stopped] {
        stream->stopNow();
        stopped->set_value();
    }).detach();
    return done.wait_for(deadline) == std::future_status::ready;
}
} // namespace

std::shared_ptr<ScreenCaptureRecorder> ScreenCaptureRecorder::create(RecordingRequest request, Options options) {
    return std::shared_ptr<ScreenCaptureRecorder>(new ScreenCaptureRecorder(std::move(request), options));
}

ScreenCaptureRecorder::ScreenCaptureRecorder(RecordingRequest request, Options options)
    : request_(std::move(request)), options_(options),
      events_(options.events ? *options.events : RecorderEvents::shared()),
      sampleQueue_(std::make_unique<SerialQueue>("dev.brimlark.recorder.samples")),
      controlQueue_(std::make_unique<SerialQueue>("dev.brimlark.recorder.control")),
      audioState_(request_.microphoneEnabled, request_.systemAudioEnabled) {
    healthTelemetry_ =
        RecordingHealthTelemetry::create(request_.healthPath, request_.systemAudioEnabled, request_.microphoneEnabled);
}


ScreenCaptureRecorder::~ScreenCaptureRecorder() {
    if (stream_ && !stopWithin(stream_, platform::kXServerDeadline)) {
        // The failure line and the exit must not wait for the X server. The stuck
        // capture may still deliver once the server answers: its queues stay (and
        // find no engine), the process ends soon after.
        (void)sampleQueue_.release();
        (void)controlQueue_.release();
    }
    {
        std::lock_guard g(stateLock_);
        if (stopFallbackWorkItem_) stopFallbackWorkItem_->cancel();
    }
    // The queues end before the writer goes: no block can touch it afterwards.
    sampleQueue_.reset();
    controlQueue_.reset();
    writer_.reset();
}

void ScreenCaptureRecorder::send(const RecorderMessage& message) { events_.send(message); }

bool ScreenCaptureRecorder::isFinished() const {
    std::lock_guard g(stateLock_);
    return finished_;
}

bool ScreenCaptureRecorder::isStopping() const {
    std::lock_guard g(stateLock_);
    return stopStarted_ || finished_;
}

void ScreenCaptureRecorder::markEnd() {
    {
        std::lock_guard g(stateLock_);
        if (std::exchange(endMarked_, true)) return;
    }
    // The last picture is held to this instant, whenever the last frame came. The writer
    // learns it before the sound the sources still deliver while they stop: that sound
    // lies past the end, and is left out.
    sampleQueue_->async([weak = weak_from_this(), end = monotonicNanoseconds()] {
        if (auto self = weak.lock()) self->writer_->endSession(end);
    });
}

bool ScreenCaptureRecorder::wroteMovie() const {
    return writer_ && writer_->status() != platform::MovieWriterStatus::unknown;
}

platform::MovieLocation ScreenCaptureRecorder::movieLocation() const {
    return writer_ ? writer_->location() : platform::MovieLocation{request_.outputPath};
}

void ScreenCaptureRecorder::storeFailure(const Error& error) {
    std::lock_guard g(stateLock_);
    if (!finished_) failure_ = error;
}

std::optional<Error> ScreenCaptureRecorder::failure() const {
    std::lock_guard g(stateLock_);
    return failure_;
}

ScreenCaptureRecorder::Statistics ScreenCaptureRecorder::statistics() const {
    Statistics s;
    std::shared_ptr<CaptureStream> stream;
    {
        std::lock_guard g(stateLock_);
        stream = stream_;
    }
    if (stream) {
        const auto screen = stream->screenStatistics();
        s.framesCaptured = screen.framesCaptured;
        s.framesDroppedByCapture = screen.framesDropped;
        s.framesMissedInPauses = screen.framesMissedInPauses;
    }
    if (writer_) {
        const auto w = writer_->statistics();
        s.framesWritten = w.videoFramesEncoded;
        s.framesDroppedByWriter = w.videoFramesDropped;
    }
    s.framesDroppedByWriter += framesDroppedByWriter_;
    const std::vector<int> processors = usableProcessors();
    s.processors = static_cast<int>(processors.size());
    if (const std::int64_t start = processorNanosecondsAtStart_; start >= 0) {
        s.processorSeconds = static_cast<double>(processorNanoseconds() - start) / 1e9;
        s.seconds = static_cast<double>(monotonicNanoseconds() - monotonicNanosecondsAtStart_) / 1e9;
        const auto busy = processorTimes(processors);
        if (const std::int64_t busyAtStart = processorsBusyNanosecondsAtStart_; busy && busyAtStart >= 0)
            s.othersProcessorSeconds =
                std::max(0.0, static_cast<double>(busy->busyNanoseconds - busyAtStart) / 1e9 - s.processorSeconds);
    }
    return s;
}

// --- start --------------------------------------------------------------------------------

void ScreenCaptureRecorder::start(const CaptureConfigurationProvider& configure) {
    const auto [filter, configuration] = configure(request_);
    // A stop that came during the set-up has ended the run already: nothing starts.
    if (isStopping()) return;
    auto stream = std::make_shared<CaptureStream>(filter, configuration, weak_from_this(), *sampleQueue_, *controlQueue_);
    configureWriter(configuration);
    stream->addScreenOutput();
    if (request_.systemAudioEnabled) stream->addAudioOutput(RecordedAudioSource::system);
    if (request_.microphoneEnabled) stream->addAudioOutput(RecordedAudioSource::microphone);
    {
        std::lock_guard g(stateLock_);
        if (stopStarted_) return;
        stream_ = stream;  // from now on a stop can reach the stream
    }
    // Whether a stop came while the capture started, and ended the run as one before the stream existed.
    const auto startEnded = [this] {
        std::lock_guard g(stateLock_);
        startEnded_ = true;
        return stoppedBeforeTheStream_;
    };
    try {
        startCapture(*stream);
    } catch (...) {
        // The run already ended with that stop; an error after the end changes nothing.
        if (startEnded()) {
            (void)stopWithin(stream, platform::kXServerDeadline);
            return;
        }
        throw;
    }
    if (startEnded()) {
        // What started before the stop could keep it from starting is stopped at once;
        // its samples find the run ended and are dropped.
        (void)stopWithin(stream, platform::kXServerDeadline);
        return;
    }
    if (options_.readCommands) {
        events_.readCommands([weak = weak_from_this()](const RecorderCommand& command) {
            if (auto self = weak.lock()) self->applyAudioCommand(command);
        });
    }
}

void ScreenCaptureRecorder::configureWriter(const StreamConfiguration& configuration) {
    if (configuration.width < 8 || configuration.height < 8 || configuration.width % 2 || configuration.height % 2 ||
        configuration.frameRate < 1)
        throw RecorderError::unavailable("Could not configure video encoding for this recording size.");
    platform::MovieWriterSettings settings;
    settings.path = request_.outputPath;
    settings.width = configuration.width;
    settings.height = configuration.height;
    settings.frameRate = frameRate_ = configuration.frameRate;
    settings.videoBitRate = RecordingQuality::bitRate(configuration.width, configuration.height,
                                                      configuration.frameRate, request_.videoQuality);
    settings.videoQueueDepth = configuration.queueDepth;
    settings.whenFull = platform::QueueFullPolicy::drop;  // live: capture never waits for the encoder
    // Sound and picture agree on average: a change on the screen shows up to a tick late.
    settings.audioDelayNanoseconds = 500'000'000LL / configuration.frameRate;
    // Tracks in this order: video, system audio, microphone (each only when asked for).
    int tracks = 0;
    if (request_.systemAudioEnabled) systemAudioInput_ = tracks++;
    if (request_.microphoneEnabled) microphoneInput_ = tracks++;
    settings.audioTrackCount = tracks;
    if (tracks == 2) settings.liveMix = options_.liveMix;
    settings.spareFolders = spareRecordingFolders();
    // Said as soon as the movie has a name elsewhere than asked (its folder renamed or moved before
    // it had one): a helper killed later cannot say it at its end.
    settings.movieNamed = [this, asked = request_.outputPath](const std::string& path) {
        if (path != asked) send({.kind = RecorderMessage::Kind::moved, .path = path});
    };
    writer_ = std::make_unique<platform::MovieWriter>(settings);
    // What a helper killed while finishing, mixing or copying left in this folder.
    const std::filesystem::path folder = std::filesystem::path(request_.outputPath).parent_path();
    removeAbandonedReplacements(folder.empty() ? "." : folder, {"finishing", "mixed", "raw"}, {request_.outputPath});
    hasVideoInput_ = true;
}

void ScreenCaptureRecorder::startCapture(CaptureStream& stream) {
    // A one-shot gate: the first of the start's own outcome and the time-out wins.
    struct Gate {
        std::mutex mutex;
        std::condition_variable resolvedChanged;
        bool resolved = false;
        std::optional<Error> outcome;
        std::shared_ptr<DelayedWork> timeout;
    };
    auto gate = std::make_shared<Gate>();
    auto resolve = [gate](std::optional<Error> outcome) {
        std::shared_ptr<DelayedWork> timeout;
        {
            std::lock_guard g(gate->mutex);
            if (gate->resolved) return;
            gate->resolved = true;
            gate->outcome = std::move(outcome);
            timeout = std::move(gate->timeout);
            gate->resolvedChanged.notify_all();
        }
        if (timeout) timeout->cancel();
    };
    {
        std::lock_guard g(gate->mutex);
        gate->timeout = DelayedWork::schedule(options_.startTimeout, [resolve] {
            resolve(RecorderError::unavailable("The screen capture did not start recording in time."));
        });
    }
    stream.startCapture(resolve);
    std::unique_lock lock(gate->mutex);
    gate->resolvedChanged.wait(lock, [&] { return gate->resolved; });
    if (gate->outcome) throw *gate->outcome;
}

// --- stop and finish ----------------------------------------------------------------------

void ScreenCaptureRecorder::stop() {
    std::shared_ptr<CaptureStream> stream;
    bool beforeTheStream = false;
    {
        std::lock_guard announcement(announcementLock_);
        {
            std::lock_guard g(stateLock_);
            if (stopStarted_) return;
            stopStarted_ = true;
            stream = stream_;
            // While `start` runs and no frame has begun the movie, a stop at launch ends
            // the run as one before the stream exists, wherever it lands; `start` then
            // keeps the stream from starting, or stops it at once.
            beforeTheStream = (!startEnded_ && !movieBegun_) || !stream;
            stoppedBeforeTheStream_ = beforeTheStream;
        }
        finishingAnnounced_ = true;
        send({.kind = RecorderMessage::Kind::finishing});
    }
    if (beforeTheStream) {
        if (stream) stream->cancelStart();
        complete(std::nullopt);
        return;
    }
    markEnd();
    auto fallback = DelayedWork::schedule(options_.stopFallback, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->complete(RecorderError::unavailable("Timed out finalizing the recording."));
    });
    {
        std::lock_guard g(stateLock_);
        stopFallbackWorkItem_ = fallback;
    }
    stream->stopCapture([weak = weak_from_this()](std::optional<Error> error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) self->storeFailure(*error);
        self->finishWriter();
    });
}

void ScreenCaptureRecorder::didStopWithError(const Error& error) {
    markEnd();
    storeFailure(error);
    {
        std::lock_guard announcement(announcementLock_);
        finishingAnnounced_ = true;
        send({.kind = RecorderMessage::Kind::warning, .error = error.message()});
        send({.kind = RecorderMessage::Kind::finishing});
    }
    finishWriter();
}

void ScreenCaptureRecorder::audioSourceDidStop(const platform::AudioCaptureGap& gap) {
    // The picture and the other source go on. The warning waits for the gap's
    // end, so that one line says what is missing from the movie.
    openAudioGaps_.push_back(gap);
}

void ScreenCaptureRecorder::audioSourceDidResume(const platform::AudioCaptureGap& gap) {
    std::erase_if(openAudioGaps_, [&](const platform::AudioCaptureGap& open) { return open.source == gap.source; });
    warnOfAudioGap(gap);
}

void ScreenCaptureRecorder::warnOfAudioGap(const platform::AudioCaptureGap& gap) {
    // The movie's timeline begins with its first frame; the application keeps the text with the capture.
    send({.kind = RecorderMessage::Kind::warning,
          .error = audioGapWarning(gap, sessionStartTime_.value_or(gap.stoppedAtNanoseconds))});
}

void ScreenCaptureRecorder::captureDidPause(std::int64_t stoppedAt, std::int64_t resumedAt) {
    if (isFinished() || finishingWriter_) return;
    send({.kind = RecorderMessage::Kind::warning,
          .error = pauseWarning(stoppedAt, resumedAt, sessionStartTime_.value_or(stoppedAt))});
}

void ScreenCaptureRecorder::finishWriter() {
    sampleQueue_->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->finishingWriter_ || self->isFinished()) return;
        self->finishingWriter_ = true;
        // Sources still missing at the end are missing to the end of the movie.
        for (const auto& gap : std::exchange(self->openAudioGaps_, {})) self->warnOfAudioGap(gap);
        platform::MovieWriter* writer = self->writer_.get();
        if (!writer) {
            self->complete(std::nullopt);
            return;
        }
        const auto writerFailure = [writer] {
            return writer->error().value_or(RecorderError::unavailable("Could not finalize the recording."));
        };
        const WriterStatus status = writer->status();
        if (recorderShouldMarkInputsFinished(ruleStatus(status))) {
            // Writing: the inputs are closed and the movie finished on the writer's threads.
            writer->finishWriting([weak = self->weak_from_this(), writer, writerFailure] {
                auto engine = weak.lock();
                if (!engine) return;
                if (writer->status() == WriterStatus::failed)
                    engine->complete(writerFailure());
                else
                    engine->complete(std::nullopt);
            });
            return;
        }
        switch (status) {
        case WriterStatus::unknown: {
            writer->cancelWriting();
            std::optional<Error> stored = self->failure();
            self->complete(stored ? *stored : RecorderError::unavailable("No video frames were captured."));
            return;
        }
        case WriterStatus::failed:
            self->complete(writerFailure());
            return;
        case WriterStatus::writing:  // handled above
        case WriterStatus::completed:
        case WriterStatus::cancelled:
            self->complete(std::nullopt);
            return;
        }
    });
}

void ScreenCaptureRecorder::complete(std::optional<Error> failure) {
    std::shared_ptr<DelayedWork> fallback;
    {
        std::lock_guard g(stateLock_);
        if (finished_) return;
        fallback = std::move(stopFallbackWorkItem_);
        if (failure) failure_ = std::move(failure);
        finished_ = true;
    }
    if (fallback) fallback->cancel();
    if (healthTelemetry_) healthTelemetry_->finish();
    const Statistics s = statistics();
    const std::int64_t dropped = s.framesDroppedByCapture + s.framesDroppedByWriter;
    if (dropped > 0) {
        std::fprintf(stderr,
                     "Warning: %lld of %lld video frames were dropped (capture %lld, encoder busy %lld); "
                     "%lld slots encoded in %.1f s of processor time over %.1f s, %d processors usable.\n",
                     static_cast<long long>(dropped), static_cast<long long>(s.framesCaptured + s.framesDroppedByCapture),
                     static_cast<long long>(s.framesDroppedByCapture), static_cast<long long>(s.framesDroppedByWriter),
                     static_cast<long long>(s.framesWritten), s.processorSeconds, s.seconds, s.processors);
    }
    // Said with the recording, as a lost stretch of sound is.
    if (const auto skipped = skippedPictureWarning(s, frameRate_); skipped && wroteMovie())
        send({.kind = RecorderMessage::Kind::warning, .error = *skipped});
    std::lock_guard g(stateLock_);
    finishedChanged_.notify_all();
}

void ScreenCaptureRecorder::waitUntilFinished() {
    std::unique_lock lock(stateLock_);
    finishedChanged_.wait(lock, [&] { return finished_; });
}

namespace {
// Where `at` lies in the movie, as a player shows a position: "0:07", "12:30",
// "1:02:03"; before the first frame is 0:00.
std::string moviePosition(std::int64_t at, std::int64_t movieStartNanoseconds) {
    const long long s = std::max<std::int64_t>(0, at - movieStartNanoseconds) / 1'000'000'000;
    char text[32];
    if (s < 3600) std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    else std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}
} // namespace

std::string audioGapWarning(const platform::AudioCaptureGap& gap, std::int64_t movieStartNanoseconds) {
    const std::string stopped =
        "Recording " + gap.source + " stopped at " + moviePosition(gap.stoppedAtNanoseconds, movieStartNanoseconds);
    if (!gap.resumedAtNanoseconds) return stopped + " and did not resume.";
    return stopped + " and resumed at " + moviePosition(*gap.resumedAtNanoseconds, movieStartNanoseconds) + ".";
}

bool recordingWasTheLoad(const ScreenCaptureRecorder::Statistics& statistics) {
    // See the declaration.
    if (statistics.processors < 1 || !(statistics.seconds > 0)) return false;
    if (statistics.processorSeconds / statistics.seconds * 2 >= statistics.processors) return true;
    return statistics.othersProcessorSeconds && *statistics.othersProcessorSeconds <= statistics.processorSeconds;
}

std::optional<std::string> skippedPictureWarning(const ScreenCaptureRecorder::Statistics& statistics, int frameRate) {
    if (frameRate < 1) return std::nullopt;
    const std::int64_t frames =
        statistics.framesDroppedByCapture - statistics.framesMissedInPauses + statistics.framesDroppedByWriter;
    const double seconds = static_cast<double>(frames) / frameRate;
    if (!(seconds > 1.0)) return std::nullopt;
    const std::string skipped = "The picture skipped " + std::to_string(std::llround(seconds)) + " s because ";
    if (!recordingWasTheLoad(statistics)) return skipped + "the computer was busy.";
    std::string text = skipped + "this computer could not keep up with " + std::to_string(frameRate) + " pictures a second";
    // Only a rate above the High quality's has a quality to name that asks for fewer.
    if (const int high = RecordingQuality::frameRate("high"); frameRate > high)
        text += "; the High quality records " + std::to_string(high);
    return text + ".";
}

std::string pauseWarning(std::int64_t stoppedAt, std::int64_t resumedAt, std::int64_t movieStartNanoseconds) {
    const long long seconds = std::max<long long>(1, std::llround(static_cast<double>(resumedAt - stoppedAt) / 1e9));
    std::string length = std::to_string(seconds % 60) + " s";
    if (seconds >= 60) length = std::to_string(seconds / 60) + " min" + (seconds % 60 ? " " + length : "");
    return "The recording paused for " + length + " at " + moviePosition(stoppedAt, movieStartNanoseconds) + ".";
}

// --- configuration -----------------------------------------------------------------------

std::pair<CaptureFilter, StreamConfiguration> currentCaptureConfiguration(const RecordingRequest& request) {
    const platform::ShareableContent content = platform::currentShareableContent();
    const ContentFilterChoice choice = contentFilter(request, content);
    const auto defaultMicrophone = []() -> std::optional<std::string> {
        try {
            std::string id = platform::listAudioInputDevices().defaultId;
            if (!id.empty()) return id;
        } catch (const Error&) {
            // No sound server: the capture start reports that with its own words.
        }
        return std::nullopt;
    };
    return {choice.filter, streamConfiguration(request, choice.display, choice.filter, defaultMicrophone)};
}

} // namespace brimlark::recorder
