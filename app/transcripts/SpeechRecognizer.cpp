/*
 * Connects the transcriber's abstract speech interfaces to the on-device engine, the audio
 * exporter and the timer thread. The platform object looks up a model and wraps it in a
 * recogniser; the recogniser starts a request on a file and returns a task through which that
 * request can be cancelled or let go. Results travel the other way, through a callback that copies
 * each one into the transcriber's own types. The platform object keeps no state, so each question
 * to it is answered afresh.
 */
#include "SpeechRecognizer.h"

#include "OnDeviceTranscriber.h"
#include "TranscriptAudioExporter.h"

#include "platform/foundation/DelayedWork.h"
#include "platform/speech/SpeechAudio.h"
#include "platform/speech/SpeechRecognition.h"

#include <filesystem>
#include <thread>

namespace brimlark {

namespace {

class EngineTask : public RecognitionTask {
public:
    explicit EngineTask(std::shared_ptr<platform::SpeechRecognitionTask> task) : task_(std::move(task)) {}
    void cancel() override { task_->cancel(); }
    void letGo() override { task_->letGo(); }

private:
    std::shared_ptr<platform::SpeechRecognitionTask> task_;
};

class EngineRecognizer : public SpeechRecognizer {
public:
    explicit EngineRecognizer(platform::SpeechModel model) : model_(std::move(model)) {}
    bool supportsOnDeviceRecognition() const override { return true; }
    // The model can be removed while the application runs.
    bool isAvailable() const override {
        // The error_code overload turns a failed check into "not available" instead of an
        // exception.
        std::error_code ignored;
        return std::filesystem::exists(model_.acousticModel, ignored);
    }
    std::shared_ptr<RecognitionTask> recognitionTask(const std::string& path, RecognitionHandler handler) override {
        std::shared_ptr<platform::SpeechRecognitionTask> task;
        try {
            task = platform::SpeechRecognitionTask::start(
                model_, path, /*reportPartialResults=*/true,
                [handler = std::move(handler)](const platform::SpeechRecognitionResult* result, const Error* error) {
                    if (!result) return handler(nullptr, error);
                    // This copy lives only as long as the handler call, so a handler must copy
                    // what it wants to keep.
                    RecognitionResult converted{.isFinal = result->isFinal};
                    for (const auto& word : result->words)
                        converted.segments.push_back(
                            {word.startSeconds, word.durationSeconds, word.text, word.confidence});
                    handler(&converted, nullptr);
                });
        } catch (const Error& error) {
            // The model is still held by a request that timed out: this one would time out too.
            if (error.domain() == platform::kSpeechErrorDomain && error.code() == platform::speechModelBusy)
                throw TranscribeError::timedOut();
            throw;
        }
        return std::make_shared<EngineTask>(std::move(task));
    }

private:
    platform::SpeechModel model_;
};

std::shared_ptr<SpeechRecognizer> recognizerFor(const std::optional<platform::SpeechModel>& model) {
    // No model gives a null pointer, which the caller must test before use.
    return model ? std::make_shared<EngineRecognizer>(*model) : nullptr;
}

class SystemSpeechPlatform : public SpeechPlatform {
public:
    std::shared_ptr<SpeechRecognizer> recognizer(const std::string& localeIdentifier) override {
        return recognizerFor(platform::speechModelForLocale(localeIdentifier));
    }
    std::shared_ptr<SpeechRecognizer> defaultRecognizer() override {
        return recognizerFor(platform::defaultSpeechModel());
    }
    SpeechAuthorizationStatus authorizationStatus() override {
        // Two of the four states occur here: a missing permission reads as denied, not as
        // undetermined.
        return platform::speechRecognitionAuthorized() ? SpeechAuthorizationStatus::authorized
                                                       : SpeechAuthorizationStatus::denied;
    }
    // Asks the user nothing and returns at once with the present state.
    SpeechAuthorizationStatus requestAuthorization() override { return authorizationStatus(); }
    std::optional<double> loadDuration(const std::string& path) override {
        try {
            // An unreadable file and a file without a known duration both end as none.
            return platform::probeMediaAudio(path).durationSeconds;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    std::string exportAudio(const std::string& path, std::stop_token stop) override {
        return TranscriptAudioExporter::exportM4A(path, stop);
    }
    std::string sliceAudio(const std::string& source, double start, double length, std::stop_token stop) override {
        return OnDeviceTranscriber::sliceAudioM4A(source, start, length, stop);
    }
    std::function<void()> scheduleTimeout(std::chrono::milliseconds delay, std::function<void()> block) override {
        auto work = DelayedWork::schedule(delay, std::move(block));
        // The returned function holds its own handle to the work, so it can be called after this
        // method has returned.
        return [work] { work->cancel(); };
    }
    // Blocks the calling thread and takes no stop token, so a stop asked for meanwhile is noticed
    // after the pause.
    void pause(std::chrono::milliseconds delay) override { std::this_thread::sleep_for(delay); }
};

} // namespace

SpeechPlatform& SpeechPlatform::system() {
    // Built on first use, even with several threads calling, and kept until the process exits, so
    // the reference may be stored.
    static SystemSpeechPlatform platform;
    return platform;
}

} // namespace brimlark
