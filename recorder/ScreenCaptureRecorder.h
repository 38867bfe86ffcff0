#pragma once
// The recording engine of one `record` run: the capture stream (screen, system
// audio, microphone) and the movie writer, started in a fixed order and brought
// to exactly one end, whatever ends it (a stop, the stream stopping by itself,
// a writer failure, or the 90 s fallback when stopping hangs).
//
// Every sample, every writer append and finish, and every audio command runs on
// the serial queue "dev.brimlark.recorder.samples"; `stateLock_` guards only the
// few fields shared with other threads and is never held while sending a message.

#include "CaptureFilter.h"
#include "RecorderEvents.h"
#include "RecordingHealthTelemetry.h"
#include "RecordingCore/RecordingRequest.h"

#include "RecordingCore/RecorderProtocol.h"
#include "platform/foundation/DelayedWork.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/media/MediaTypes.h"
#include "platform/media/MovieWriter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brimlark::platform {
class MovieWriter;
struct MovieLocation;
enum class MovieWriterStatus;
struct AudioCaptureGap;
} // namespace brimlark::platform

namespace brimlark::recorder {

class CaptureStream;

// Turns the request into what to capture and how; runs once, inside `start`.
using CaptureConfigurationProvider =
    std::function<std::pair<CaptureFilter, StreamConfiguration>(const RecordingRequest&)>;

class ScreenCaptureRecorder : public std::enable_shared_from_this<ScreenCaptureRecorder> {
public:
    struct Options {
        RecorderEvents* events = nullptr;  // none: RecorderEvents::shared()
        std::chrono::milliseconds startTimeout{15000};
        std::chrono::milliseconds stopFallback{90000};
        bool readCommands = true;  // read audio commands from the events' input once capturing
        // With both sources: their mix encoded as they are recorded, and what the finished movie
        // keeps of it (MovieWriterSettings::liveMix). None: the movie has the two tracks alone.
        platform::LiveAudioMix liveMix = platform::LiveAudioMix::none;
    };

    // Creates the engine and its health file (its "started" line is written now).
    static std::shared_ptr<ScreenCaptureRecorder> create(RecordingRequest request, Options options);
    static std::shared_ptr<ScreenCaptureRecorder> create(RecordingRequest request) { return create(std::move(request), Options{}); }
    ~ScreenCaptureRecorder();

    // Sets up and starts the capture; returns once the stream runs. Throws
    // brimlark::Error (the configuration's, the writer's, the capture's, or
    // "The screen capture did not start recording in time." after the start time-out).
    void start(const CaptureConfigurationProvider& configure);
    // Any thread, any number of times; only the first call acts.
    void stop();
    // Blocks until the recording has completed.
    void waitUntilFinished();
    // After waitUntilFinished: the error that failed the run, or none.
    std::optional<Error> failure() const;
    // After waitUntilFinished: whether a movie was begun at all (false when a stop
    // came before the first frame).
    bool wroteMovie() const;
    // After waitUntilFinished: where the movie is, which is not the request's file
    // when its folder was renamed or deleted during the recording.
    platform::MovieLocation movieLocation() const;

    // What was lost on the way (reported on standard error at the end of a run).
    struct Statistics {
        std::int64_t framesCaptured = 0;
        std::int64_t framesDroppedByCapture = 0;  // no free buffer, or a tick missed
        std::int64_t framesMissedInPauses = 0;    // of those, while the capture stood still (stopped)
        std::int64_t framesDroppedByWriter = 0;   // the encoder's queue was full
        std::int64_t framesWritten = 0;           // every slot of the movie's rate encoded, repeats included
        // What the recording cost the machine: the helper's own processor time from the movie's
        // first picture on, the time that took, and the processors the helper may run on; and
        // what other programs took of those processors meanwhile (none when not known).
        double processorSeconds = 0;
        double seconds = 0;
        int processors = 0;
        std::optional<double> othersProcessorSeconds;
    };
    Statistics statistics() const;

    // The capture stream's callbacks (on the sample queue for samples).
    void didOutputVideoFrame(platform::VideoFrame frame);
    void didOutputAudio(RecordedAudioSource source, const AudioBuffer& buffer);
    // A source's sound as it arrives, before its time is known: what the meter shows.
    void didHearAudio(RecordedAudioSource source, float level);
    void didStopWithError(const Error& error);
    // A source that went away mid-recording (on the sample queue): the recording goes on,
    // and one "warning" says when it was missing, on the movie's timeline: once it is
    // recorded again, or at the finish when it is still missing then.
    void audioSourceDidStop(const platform::AudioCaptureGap& gap);
    void audioSourceDidResume(const platform::AudioCaptureGap& gap);
    // The capture took nothing for more than a second (the helper or the whole desktop was
    // stopped): a "warning" saying how long and where (on the sample queue).
    void captureDidPause(std::int64_t stoppedAtNanoseconds, std::int64_t resumedAtNanoseconds);

    // Called by the command reader for each audio command; the work happens on the sample queue.
    void applyAudioCommand(const RecorderCommand& command);

private:
    ScreenCaptureRecorder(RecordingRequest request, Options options);

    void configureWriter(const StreamConfiguration& configuration);
    void startCapture(CaptureStream& stream);
    void finishWriter();
    void complete(std::optional<Error> failure);
    void storeFailure(const Error& error);
    bool isFinished() const;
    bool isStopping() const;
    // Tells the writer the movie ends now (a stop, or the stream stopping by itself);
    // only the first call does. Once the writer exists.
    void markEnd();
    void send(const RecorderMessage& message);

    // Sample pipeline (SamplePipeline.cpp), sample queue only.
    void appendScreenSample(platform::VideoFrame frame);
    void appendAudioSample(const AudioBuffer& buffer, std::optional<int> input, RecordedAudioSource source);
    bool appendVideo(platform::VideoFrame frame);
    bool appendAudio(int input, const AudioBuffer& buffer);
    void appendFailed();
    void emitLevelsIfDue();
    void warnOfAudioGap(const platform::AudioCaptureGap& gap);

    const RecordingRequest request_;
    Options options_;
    RecorderEvents& events_;
    std::unique_ptr<RecordingHealthTelemetry> healthTelemetry_;
    std::shared_ptr<CaptureStream> stream_;
    std::unique_ptr<platform::MovieWriter> writer_;
    bool hasVideoInput_ = false;
    int frameRate_ = 0;  // the movie's, once the writer is configured
    std::optional<int> systemAudioInput_;   // writer track index
    std::optional<int> microphoneInput_;
    std::unique_ptr<SerialQueue> sampleQueue_;
    std::unique_ptr<SerialQueue> controlQueue_;  // asynchronous stops (the helper's main queue)

    // The first frame's "started" and the first "finishing" are decided and sent
    // under this lock, so they go out in the order they were decided: no frame
    // begins the movie once "finishing" is out. Taken before stateLock_, never after.
    std::mutex announcementLock_;
    bool finishingAnnounced_ = false;  // announcementLock_
    bool movieBegun_ = false;          // announcementLock_: the writer took a first frame

    mutable std::mutex stateLock_;
    std::condition_variable finishedChanged_;  // with stateLock_
    std::shared_ptr<DelayedWork> stopFallbackWorkItem_;
    bool finished_ = false;
    bool stopStarted_ = false;
    bool startEnded_ = false;  // `start` has returned or thrown
    bool stoppedBeforeTheStream_ = false;  // a stop came while `start` ran, before any frame
    std::optional<Error> failure_;
    bool endMarked_ = false;  // the writer was told where the movie ends

    // Sample queue only.
    std::optional<std::int64_t> sessionStartTime_;
    bool finishingWriter_ = false;
    RecordingAudioState audioState_;
    // When each source was switched on or off (CLOCK_MONOTONIC), in order: a buffer is
    // muted or kept by the state at its own time, as the sound clock may hand a stream's
    // first second on only once it is over.
    struct AudioSwitch {
        std::int64_t atNanoseconds;
        RecordedAudioSource source;
        bool wasEnabled, enabled;
    };
    std::vector<AudioSwitch> audioSwitches_;
    bool enabledAt(RecordedAudioSource source, const AudioBuffer& buffer) const;
    std::vector<platform::AudioCaptureGap> openAudioGaps_;  // sources missing now, not yet warned of
    std::chrono::steady_clock::time_point lastMeterEmission_{};
    float micLevel_ = 0;
    float systemLevel_ = 0;
    std::chrono::steady_clock::time_point microphoneLevelAt_{};
    std::chrono::steady_clock::time_point systemLevelAt_{};
    bool hasAnnouncedStart_ = false;
    bool stopRequestedAfterFailure_ = false;
    std::atomic<std::int64_t> framesDroppedByWriter_{0};  // written on the sample queue, read anywhere
    // The helper's processor time and the monotonic time when the movie's first picture came; -1 before.
    std::atomic<std::int64_t> processorNanosecondsAtStart_{-1};
    std::atomic<std::int64_t> monotonicNanosecondsAtStart_{-1};
    // The work its processors had done then, any program's; -1 before, or when not known.
    std::atomic<std::int64_t> processorsBusyNanosecondsAtStart_{-1};
};

// The warning for a stretch an audio source was missing from the movie, its
// times on the movie's timeline (which begins at `movieStartNanoseconds`):
// 'Recording the audio source "…" stopped at 0:04 and resumed at 0:07.', or
// '… stopped at 0:04 and did not resume.' for a gap that lasted to the end.
std::string audioGapWarning(const platform::AudioCaptureGap& gap, std::int64_t movieStartNanoseconds);

// Whether the recording itself was the load: no other program can have taken more of the
// processors the helper may use than it did (from the movie's first picture to its end). Either
// it took at least half of them, or other programs were seen to take, together, no more than
// it. The second is the common case: one encoder cannot use two processors whole, and at 60
// pictures a second on two quiet ones it took 0.77–0.97 of one. What it took is the measure,
// not what its pictures cost it: a helper starved on a shared core pays more for each picture
// it gets to.
bool recordingWasTheLoad(const ScreenCaptureRecorder::Statistics& statistics);

// The warning for the picture a busy machine cost the movie, when that is more than a
// second in all: each frame the capture or the encoder had to drop showed the previous
// picture for a frame longer. A pause (the process stopped) is not counted here.
// "The picture skipped 6 s because the computer was busy."; when the recording was the load,
// "The picture skipped 9 s because this computer could not keep up with 60 pictures a second;
// the High quality records 30." (the hint only for a rate above the High quality's).
std::optional<std::string> skippedPictureWarning(const ScreenCaptureRecorder::Statistics& statistics, int frameRate);

// The warning for a stretch nothing was captured: 'The recording paused for 30 s at 0:04.'
// (longer ones as "2 min 5 s"), at its start on the movie's timeline.
std::string pauseWarning(std::int64_t stoppedAtNanoseconds, std::int64_t resumedAtNanoseconds,
                         std::int64_t movieStartNanoseconds);

// The real configuration: a fresh snapshot of the X server's displays and
// windows, the request's filter on it, and the stream configuration with the
// sound server's default microphone.
std::pair<CaptureFilter, StreamConfiguration> currentCaptureConfiguration(const RecordingRequest& request);

} // namespace brimlark::recorder
