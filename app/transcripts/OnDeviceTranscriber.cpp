#include "OnDeviceTranscriber.h"

#include "TranscriptAudioExporter.h"

#include "app/core/StopAtQuit.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>

namespace brimlark {

namespace TranscribeError {
Error unavailable(const std::string& message) { return Error(kTranscribeErrorDomain, unavailableCode, message); }
Error denied() {
    return Error(kTranscribeErrorDomain, deniedCode,
                 "Speech recognition is not allowed for Brimlark on this computer, so recordings cannot be "
                 "captioned here. Use AI transcript for this recording instead.");
}
Error stopped() { return Error(kTranscribeErrorDomain, stoppedCode, "The transcription was stopped because Brimlark quit."); }
Error timedOut() {
    return Error(kTranscribeErrorDomain, unavailableCode,
                 "Transcription timed out — the recording may have no speech.");
}
bool isTranscribeError(const Error& error) { return error.domain() == kTranscribeErrorDomain; }
} // namespace TranscribeError

namespace {

using Segment = OnDeviceTranscriber::Segment;
using std::chrono::milliseconds;

constexpr double kLongestSliceSeconds = 57;
constexpr double kShortestWindowSeconds = 0.3;
constexpr milliseconds kRetryPause{500};
constexpr int kSliceTimeScale = 600;

milliseconds secondsClamped(double seconds, double lowest, double highest) {
    return milliseconds(static_cast<long long>(std::llround(std::clamp(seconds, lowest, highest) * 1000)));
}

void removeQuietly(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Shared by one request's result handler, its time-out and the waiting caller:
// the first of final result, error and time-out settles the promise.
struct ResumeBox {
    // The engine's own answer ends its thread right after; a time-out or a stop
    // settles without it, and its thread may be stuck where no cancel reaches.
    enum class SettledBy { engine, caller };

    std::mutex lock;
    bool resumed = false;
    SettledBy settledBy = SettledBy::engine;
    std::vector<std::vector<Segment>> hypotheses;
    std::shared_ptr<RecognitionTask> task;
    std::promise<std::vector<Segment>> continuation;

    void accumulate(std::vector<Segment> segments) {
        if (segments.empty()) return;
        std::lock_guard guard(lock);
        hypotheses.push_back(std::move(segments));
    }
    std::vector<Segment> merged() {
        std::lock_guard guard(lock);
        return OnDeviceTranscriber::mergeHypotheses(hypotheses);
    }
    // True for the one party that settles the box; it cancels the engine.
    bool claim(SettledBy by) {
        std::shared_ptr<RecognitionTask> running;
        {
            std::lock_guard guard(lock);
            if (resumed) return false;
            resumed = true;
            settledBy = by;
            running = std::move(task);
        }
        if (running) running->cancel();
        return true;
    }
    void resume(std::vector<Segment> segments, SettledBy by) {
        if (claim(by)) continuation.set_value(std::move(segments));
    }
    void resume(const Error& error, SettledBy by) {
        if (claim(by)) continuation.set_exception(std::make_exception_ptr(error));
    }
    // The words heard so far, else `error`.
    void resumeWithWordsElse(const Error& error, SettledBy by) {
        auto words = merged();
        if (words.empty())
            resume(error, by);
        else
            resume(std::move(words), by);
    }
};

} // namespace

std::chrono::milliseconds OnDeviceTranscriber::singleRequestTimeout(std::optional<double> durationSeconds) {
    if (!durationSeconds || !std::isfinite(*durationSeconds) || *durationSeconds <= 0) return milliseconds(120000);
    return secondsClamped(4 * *durationSeconds, 45, 180);
}

std::chrono::milliseconds OnDeviceTranscriber::windowTimeout(double lengthSeconds) {
    return secondsClamped(4 * lengthSeconds, 30, 150);
}

std::vector<Segment> OnDeviceTranscriber::segments(const RecognitionResult& result) {
    std::vector<Segment> out;
    for (const auto& s : result.segments) {
        const std::int64_t start = std::max<std::int64_t>(ChunkedTranscription::roundedMilliseconds(s.timestamp), 0);
        const std::int64_t end = ChunkedTranscription::roundedMilliseconds(s.timestamp + s.duration);
        out.push_back({start, std::max(end, start), s.substring, static_cast<double>(s.confidence)});
    }
    return out;
}

std::vector<Segment> OnDeviceTranscriber::mergeHypotheses(const std::vector<std::vector<Segment>>& hypotheses) {
    std::map<std::int64_t, Segment> byStart;
    for (const auto& list : hypotheses)
        for (const auto& segment : list) byStart.insert_or_assign(segment.startMs, segment);
    std::vector<Segment> out;
    for (auto& [start, segment] : byStart) out.push_back(std::move(segment));
    return out;
}

std::vector<Segment> OnDeviceTranscriber::recognize(SpeechRecognizer& recognizer, const std::string& path,
                                                    std::chrono::milliseconds timeout, SpeechPlatform& platform,
                                                    std::stop_token stop) {
    if (stop.stop_requested()) throw TranscribeError::stopped();
    auto box = std::make_shared<ResumeBox>();
    auto outcome = box->continuation.get_future();
    // The handler owns the box; the box lets go of the task once settled, so the
    // two never keep each other alive.
    auto task = recognizer.recognitionTask(path, [box](const RecognitionResult* result, const Error* error) {
        if (result) {
            box->accumulate(segments(*result));
            if (result->isFinal) return box->resume(box->merged(), ResumeBox::SettledBy::engine);
        }
        if (error) box->resumeWithWordsElse(*error, ResumeBox::SettledBy::engine);
    });
    bool settledWhileStarting = false;
    {
        std::lock_guard guard(box->lock);
        settledWhileStarting = box->resumed;
        if (!settledWhileStarting) box->task = task;
    }
    if (settledWhileStarting && task) task->cancel();
    // A cancellable timer: when the request ends first, the time-out is withdrawn,
    // so nothing of this call outlives it.
    auto cancelTimeout = platform.scheduleTimeout(timeout, [weak = std::weak_ptr<ResumeBox>(box)] {
        if (const auto box = weak.lock())
            box->resumeWithWordsElse(TranscribeError::timedOut(), ResumeBox::SettledBy::caller);
    });
    {
        // A stop settles the request as a time-out would, with its own error; the task is ended below.
        const std::stop_callback onStop(stop, [weak = std::weak_ptr<ResumeBox>(box)] {
            if (const auto box = weak.lock()) box->resume(TranscribeError::stopped(), ResumeBox::SettledBy::caller);
        });
        outcome.wait();
    }
    cancelTimeout();
    ResumeBox::SettledBy settledBy;
    {
        std::lock_guard guard(box->lock);
        box->task.reset();
        settledBy = box->settledBy;
    }
    // An engine that answered ends its thread here, before the call returns. One that did not may
    // be blocked for ever (a model file that never answers a read): waiting for it would turn the
    // time-out into a hang, so it is let go to end on its own, holding nothing of this call.
    if (task && settledBy == ResumeBox::SettledBy::caller) task->letGo();
    task.reset();
    return outcome.get();
}

std::vector<Segment> OnDeviceTranscriber::recognizeSegmentsWithRetry(const std::string& path,
                                                                     SpeechRecognizer& recognizer,
                                                                     std::chrono::milliseconds timeout,
                                                                     SpeechPlatform& platform, std::stop_token stop) {
    for (int attempt = 1;; ++attempt) {
        try {
            return recognize(recognizer, path, timeout, platform, stop);
        } catch (const Error& error) {
            if (TranscribeError::isTranscribeError(error)) throw;
            if (attempt >= 2) throw TranscribeError::unavailable(error.message());
        } catch (const std::exception& other) {
            if (attempt >= 2) throw TranscribeError::unavailable(other.what());
        }
        platform.pause(kRetryPause);
    }
}

std::string OnDeviceTranscriber::sliceAudioM4A(const std::string& sourcePath, double start, double length,
                                               std::stop_token stop) {
    // The times are taken in whole 1/600 s, as a media time scale of 600 would.
    const auto ticks = [](double seconds) { return std::llround(seconds * kSliceTimeScale) / double(kSliceTimeScale); };
    std::string output;
    try {
        output = TranscriptAudioExporter::createTemporaryFile("brimlark-stt-", ".m4a");
        TranscriptAudioExporter::encodeM4A(sourcePath, output, std::make_pair(ticks(start), ticks(length)), stop);
    } catch (const Error& error) {
        if (!output.empty()) removeQuietly(output);
        if (error.domain() == kTranscriptErrorDomain && error.code() == 2)
            throw TranscribeError::unavailable("Could not prepare recording audio for transcription.");
        throw;
    }
    return output;
}

std::string OnDeviceTranscriber::transcribeChunked(const std::string& inputPath, double durationSeconds,
                                                   SpeechRecognizer& recognizer,
                                                   const std::string& localeIdentifier, SpeechPlatform& platform,
                                                   std::stop_token stop) {
    std::string exported;
    try {
        exported = platform.exportAudio(inputPath, stop);
    } catch (const std::exception&) {
        // The encoder ended by a quit fails like any other; the quit is what to say.
        if (stop.stop_requested()) throw TranscribeError::stopped();
        throw;
    }
    struct RemoveExport {
        const std::string& path;
        ~RemoveExport() { removeQuietly(path); }
    } removeExport{exported};

    std::vector<ChunkedTranscription::Window> windows;
    for (const double start : ChunkedTranscription::windowStarts(durationSeconds)) {
        const double length = std::min(std::max(durationSeconds - start, 0.0), kLongestSliceSeconds);
        if (length <= kShortestWindowSeconds) continue;
        if (stop.stop_requested()) throw TranscribeError::stopped();
        try {
            const std::string slice = platform.sliceAudio(exported, start, length, stop);
            struct RemoveSlice {
                const std::string& path;
                ~RemoveSlice() { removeQuietly(path); }
            } removeSlice{slice};
            windows.push_back(
                {start, recognizeSegmentsWithRetry(slice, recognizer, windowTimeout(length), platform, stop)});
        } catch (const Error& error) {
            if (error.domain() == kTranscribeErrorDomain &&
                (error.code() == TranscribeError::deniedCode || error.code() == TranscribeError::stoppedCode))
                throw;
            // Any other failure costs this window's words only.
        } catch (const std::exception&) {
        }
    }
    const auto merged = ChunkedTranscription::merge(windows);
    if (merged.empty()) throw TranscribeError::timedOut();
    return ChunkedTranscription::encodeJSON(merged, localeIdentifier);
}

std::string OnDeviceTranscriber::transcribe(const std::string& inputPath, const std::string& localeIdentifier,
                                            SpeechPlatform& platform, std::stop_token stop) {
    auto recognizer = platform.recognizer(localeIdentifier);
    if (!recognizer) recognizer = platform.defaultRecognizer();
    if (!recognizer)
        // No model at all is this system's "speech switched off": the error the
        // local-transcription advice and the cloud offer look for.
        throw Error(kSpeechSettingsErrorDomain, kSpeechSettingsErrorCode,
                    "On-device speech recognition is not installed: no speech model was found.");
    const Error notAvailable =
        TranscribeError::unavailable("On-device transcription is not available for " + localeIdentifier + ".");
    if (!recognizer->supportsOnDeviceRecognition()) throw notAvailable;

    auto status = platform.authorizationStatus();
    if (status != SpeechAuthorizationStatus::authorized) status = platform.requestAuthorization();
    if (status != SpeechAuthorizationStatus::authorized) throw TranscribeError::denied();
    if (!recognizer->isAvailable())
        throw TranscribeError::unavailable("Speech recognition is not currently available right now.");

    const auto duration = platform.loadDuration(inputPath);
    if (duration && std::isfinite(*duration) && *duration > ChunkedTranscription::kLongestSingleRequestSeconds)
        return transcribeChunked(inputPath, *duration, *recognizer, localeIdentifier, platform, stop);
    const auto words =
        recognizeSegmentsWithRetry(inputPath, *recognizer, singleRequestTimeout(duration), platform, stop);
    return ChunkedTranscription::encodeJSON(words, localeIdentifier);
}

void OnDeviceTranscriber::transcribeJSON(std::string inputPath, std::string localeIdentifier, Guard guard,
                                         std::function<void(Outcome<std::string>)> completion) {
    WorkerPool::shared().runThen(
        std::move(guard),
        [inputPath = std::move(inputPath), localeIdentifier = std::move(localeIdentifier),
         quit = std::make_shared<StopAtQuit::Entry>(StopAtQuit::shared().enlist(StopAtQuit::Kind::atOnce))] {
            return transcribe(inputPath, localeIdentifier, SpeechPlatform::system(), quit->token());
        },
        std::move(completion));
}

} // namespace brimlark
