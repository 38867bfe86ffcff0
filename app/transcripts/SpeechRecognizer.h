#pragma once
// What the on-device transcriber uses of the system: speech recognisers by
// locale, the permission, media durations, audio export, and time (time-outs and
// the retry pause). Tests put a scripted fake in its place; the system's own is
// pocketsphinx, FFmpeg and the shared timer thread.

#include "platform/foundation/Error.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brimlark {

// One recognised word as the engine reports it.
struct RecognizedSegment {
    double timestamp = 0;  // seconds
    double duration = 0;   // seconds
    std::string substring;
    float confidence = 0;  // 0 to 1
};

struct RecognitionResult {
    bool isFinal = false;
    std::vector<RecognizedSegment> segments;  // the best transcription's, in order
};

class RecognitionTask {
public:
    // Releasing the last reference waits for the engine to stop, unless it was let go.
    virtual ~RecognitionTask() = default;
    // Any thread, the handler's included.
    virtual void cancel() = 0;
    // Cancels, and releasing the task no longer waits for the engine: for an engine
    // that may be stuck where no cancel reaches. The engine calls no handler after.
    virtual void letGo() = 0;
};

// Called any number of times, on any thread, with a result or an error.
using RecognitionHandler = std::function<void(const RecognitionResult* result, const Error* error)>;

class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    virtual bool supportsOnDeviceRecognition() const = 0;
    virtual bool isAvailable() const = 0;
    // A request for one file, with partial results and on-device recognition.
    // Throws TranscribeError::timedOut() while an earlier request of the same model
    // that was let go still runs.
    virtual std::shared_ptr<RecognitionTask> recognitionTask(const std::string& path, RecognitionHandler handler) = 0;
};

enum class SpeechAuthorizationStatus { notDetermined, denied, restricted, authorized };

class SpeechPlatform {
public:
    virtual ~SpeechPlatform() = default;
    // None when the locale has no recogniser.
    virtual std::shared_ptr<SpeechRecognizer> recognizer(const std::string& localeIdentifier) = 0;
    // The recogniser of the system's language; none when no model is installed at all.
    virtual std::shared_ptr<SpeechRecognizer> defaultRecognizer() = 0;
    virtual SpeechAuthorizationStatus authorizationStatus() = 0;
    virtual SpeechAuthorizationStatus requestAuthorization() = 0;
    // None when the file's duration cannot be read.
    virtual std::optional<double> loadDuration(const std::string& path) = 0;
    // TranscriptAudioExporter::exportM4A.
    virtual std::string exportAudio(const std::string& path, std::stop_token stop) = 0;
    // OnDeviceTranscriber::sliceAudioM4A.
    virtual std::string sliceAudio(const std::string& source, double start, double length, std::stop_token stop) = 0;
    // Runs `block` once after `delay` on a timer thread, unless the returned
    // function cancels it first.
    virtual std::function<void()> scheduleTimeout(std::chrono::milliseconds delay, std::function<void()> block) = 0;
    virtual void pause(std::chrono::milliseconds delay) = 0;

    static SpeechPlatform& system();
};

} // namespace brimlark
