#pragma once
// On-device speech recognition with pocketsphinx. A model is found by locale
// among the installed ones; a recognition task decodes one file on a thread of
// its own and reports partial results (every word so far, after each
// utterance) and then one final result, or one error.

#include "platform/foundation/Error.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brimlark::platform {

struct SpeechModel {
    std::string tag;  // the model's folder name, such as "en-us"
    std::string acousticModel;
    std::string languageModel;
    std::string dictionary;
};

// Models live in BRIMLARK_SPEECH_MODEL_ROOT when set, else in Debian's folder
// for pocketsphinx models.
std::string speechModelRoot();

// The model for a locale identifier ("en_US", "en-US", "en", "en_US.UTF-8"):
// the model of its language and region, else another model of its language;
// none when no such model is installed whole.
std::optional<SpeechModel> speechModelForLocale(const std::string& localeIdentifier);

// The model of the process's locale, else the first installed model; none when
// no model is installed at all.
std::optional<SpeechModel> defaultSpeechModel();

// The process's locale in the underscore form ("en_US") from LC_ALL, LC_MESSAGES
// or LANG; the C and POSIX locales are "en_US_POSIX".
std::string processLocaleIdentifier();

struct SpeechWord {
    double startSeconds = 0;
    double durationSeconds = 0;
    std::string text;
    float confidence = 0;  // 0 to 1
};

struct SpeechRecognitionResult {
    std::vector<SpeechWord> words;  // fillers and silences left out
    std::string formattedText;      // the words joined by single spaces
    bool isFinal = false;
};

// Decodes 16 kHz mono audio with one pocketsphinx decoder. Not thread-safe: one
// decoder per thread.
class SpeechDecoder {
public:
    // Throws brimlark::Error (kSpeechErrorDomain, speechModelUnusable).
    explicit SpeechDecoder(const SpeechModel& model);
    ~SpeechDecoder();
    SpeechDecoder(const SpeechDecoder&) = delete;
    SpeechDecoder& operator=(const SpeechDecoder&) = delete;

    // Decodes the audio utterance by utterance (cut at quiet moments). After
    // each utterance but the last, `afterUtterance` gets every word so far and
    // returns whether to go on. Returns every word, in time order.
    std::vector<SpeechWord> decode(const std::vector<std::int16_t>& samples,
                                   const std::function<bool(const std::vector<SpeechWord>&)>& afterUtterance = {});

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

// The handler gets a result or an error (never both), on the task's thread.
using SpeechResultHandler = std::function<void(const SpeechRecognitionResult* result, const Error* error)>;

// Set by a recognition thread as it ends, for whoever waits on a thread that was let go.
struct SpeechThreadEnd {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    bool stuck = false;  // waited for in vain once
};

class SpeechRecognitionTask {
public:
    // Decodes the file on a new thread; reports partial results only when asked.
    // A task of the same model that was let go and still runs is waited for a while; past
    // that, throws brimlark::Error (kSpeechErrorDomain, speechModelBusy): one reader stuck
    // on a model is enough.
    static std::shared_ptr<SpeechRecognitionTask> start(SpeechModel model, std::string path, bool reportPartialResults,
                                                        SpeechResultHandler handler);
    // Stops at the next utterance or audio packet; no final result follows.
    // Callable from any thread, the handler's included.
    void cancel();
    // Cancels, and the task's end no longer waits for the thread: for a thread no
    // cancel reaches, such as one blocked opening a model file that never answers.
    // The thread owns copies of all it uses and calls no handler once cancelled, so
    // it may outlive its caller and everything the caller owns.
    void letGo();
    // Cancels and waits for the thread (unless called on it, or the task was let go).
    ~SpeechRecognitionTask();

private:
    SpeechRecognitionTask() = default;
    std::string modelFolder_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<SpeechThreadEnd> end_ = std::make_shared<SpeechThreadEnd>();
    bool letGo_ = false;
    std::thread thread_;
};

// Linux has no speech-recognition permission: on-device recognition is always allowed.
inline bool speechRecognitionAuthorized() { return true; }

} // namespace brimlark::platform
