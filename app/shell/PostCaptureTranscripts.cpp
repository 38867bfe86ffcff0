// A recording's transcript actions: the on-device transcript, the prompt shown when on-device
// speech cannot run, and the cloud transcript. Each ends in the recording's transcript side file
// and, when a review window is open for the recording at that moment, in its transcript tab.
#include "app/shell/PostCaptureWorkflow.h"

#include "app/cloud/CloudAccount.h"
#include "app/controls/Prompts.h"
#include "app/core/SharedUtilities.h"
#include "app/transcripts/OnDeviceTranscriber.h"
#include "app/transcripts/TranscriptAudioExporter.h"
#include "app/transcripts/TranscriptStore.h"
#include "app/transcripts/TranscriptionsUnderWay.h"
#include "app/shell/TranscriptActions.h"
#include "platform/media/MovieProbe.h"

#include <QCoreApplication>
#include <QLocale>
#include <QUtf8StringView>

#include <filesystem>
#include <system_error>

namespace brimlark {
namespace {

constexpr const char* kNoAudioMessage = "No audio found in this recording to transcribe.";
constexpr const char* kCloudTranscriptFailedPrefix = "Couldn’t generate a transcript: ";

// The window of `path` as it is now: looked up at the moment a result is shown, so a window
// opened or closed while the work ran is honoured.
std::shared_ptr<ReviewWindowContent> contentOf(const ReviewContentLookup& lookup, const std::string& path) {
    return lookup ? lookup(path) : nullptr;
}

// Whether a replacement of the mistimed transcript `replacing` may be saved: the side file still
// holds that transcript. Whatever was written there since (an edit, a trim's remap, another
// transcript) stays. Always true for an ordinary run.
bool mayReplace(const TranscriptStore& store, const std::string& path, const std::optional<std::string>& replacing) {
    if (!replacing) return true;
    const auto current = store.storedDocument(path);
    return current && current->id == *replacing;
}

// A failed on-device attempt. A transcript that already has segments is worth more than the
// reason this attempt failed: it stays in the file and the window only hears the message.
void recordOnDeviceFailure(TranscriptStore& store, const ReviewContentLookup& lookup, const std::string& path,
                           const std::string& locale, const std::string& message,
                           const std::optional<std::string>& replacing) {
    const auto existing = store.transcript(path);
    if ((existing && !existing->segments.empty()) || !mayReplace(store, path, replacing)) {
        if (const auto window = contentOf(lookup, path)) window->setTranscriptFailed(QString::fromStdString(message));
        return;
    }
    auto failure = TranscriptDocument::failureRecord(path, TranscriptSource::onDevice, locale, message);
    failure.replacesMistimed = replacing;
    try {
        store.save(failure, path);
    } catch (const std::exception&) {
        // The window still shows why there is no transcript; the next attempt writes again.
    }
    if (const auto window = contentOf(lookup, path)) window->setTranscript(failure);
}

// Removes the exported audio however the cloud request ends.
struct TemporaryAudio {
    std::string path;
    ~TemporaryAudio() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove(path, ignored);
    }
};

} // namespace

TranscriptStore& PostCaptureWorkflow::transcriptStore() const {
    return services_.transcriptStore ? *services_.transcriptStore : TranscriptStore::shared();
}

QLocale PostCaptureWorkflow::currentLocale() const {
    return services_.locale ? services_.locale() : QLocale::system();
}

std::string cloudTranscriptLanguage(const QLocale& locale) {
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return {};
    return QLocale::languageToCode(locale.language()).toStdString();
}

void PostCaptureWorkflow::runOnDeviceAutoTranscription(const Capture& capture,
                                                       const std::optional<std::string>& replacing) {
    const std::string path = capture.path;
    // One transcription of a recording at a time; the one under way ends in the open window too.
    TranscriptionsUnderWay& runs = services_.transcriptions ? *services_.transcriptions : TranscriptionsUnderWay::shared();
    const TranscriptionsUnderWay::Mark mark = runs.begin(path);
    if (!mark) return;
    const std::string locale = currentLocale().name().toStdString();
    TranscriptStore* store = &transcriptStore();
    const ReviewContentLookup lookup = reviewContentLookup();
    // The work outlives this object: the transcript belongs to the recording, not to the workflow.
    Guard guard(QCoreApplication::instance());

    WorkerPool::shared().runThen(
        guard, [path] { return platform::probeMovie(path).audioTrackCount; },
        [path, locale, store, lookup, guard, replacing, mark](Outcome<int> audioTracks) {
            int count = 0;
            try {
                count = audioTracks.get();
            } catch (const std::exception& e) {
                recordOnDeviceFailure(*store, lookup, path, locale, userFacingError(e), replacing);
                return;
            }
            if (count == 0) {
                recordOnDeviceFailure(*store, lookup, path, locale, kNoAudioMessage, replacing);
                return;
            }
            OnDeviceTranscriber::transcribeJSON(
                path, locale, guard, [path, locale, store, lookup, replacing, mark](Outcome<std::string> result) {
                    try {
                        const std::string& text = result.get();
                        if (!QUtf8StringView(text).isValidUtf8())
                            throw Error(kTranscriptErrorDomain, kUnreadableTranscriptCode,
                                        "Local transcription returned unreadable output.");
                        auto document = TranscriptDocument::fromProviderJSON(
                            text, path, TranscriptSource::onDevice, kOnDeviceTranscriptProvider,
                            kOnDeviceTranscriptModel, locale);
                        document.replacesMistimed = replacing;
                        if (!mayReplace(*store, path, replacing)) return;
                        store->save(document, path);
                        if (const auto window = contentOf(lookup, path)) window->setTranscript(document);
                    } catch (const std::exception& e) {
                        recordOnDeviceFailure(*store, lookup, path, locale, userFacingError(e), replacing);
                    }
                });
        });
}

void PostCaptureWorkflow::presentLocalTranscriptionPrompt(const Capture& capture, const std::string& message) {
    const int answer = alerts().runAlert({.style = AlertStyle::informational,
                                          .message = QStringLiteral("Enable Local Transcription?"),
                                          .informativeText = QString::fromStdString(message),
                                          .buttons = {QStringLiteral("Open Dictation Settings"),
                                                      QStringLiteral("Use AI Transcript"),
                                                      QStringLiteral("Not Now")}});
    if (answer == 0) openDictationSettings();
    if (answer == 1) runAITranscriptFromPrompt(capture);
}

void PostCaptureWorkflow::openDictationSettings() {
    for (const char* link : {kDictationSettingsLink, kKeyboardDictationSettingsLink})
        if (services_.openSettingsLink && services_.openSettingsLink(link)) return;
    // This computer has no speech settings of its own to show: Brimlark's recording settings
    // hold the transcription choices instead.
    if (services_.showSettingsCategory) services_.showSettingsCategory(kRecordingSettingsCategory);
}

void PostCaptureWorkflow::runAITranscriptFromPrompt(const Capture& capture) {
    if (!contentOf(reviewContentLookup(), capture.path)) openReviewWindow(capture, std::nullopt);
    generateAITranscript(capture);
}

void PostCaptureWorkflow::generateAITranscript(const Capture& capture) {
    if (capture.kind != CaptureKind::recording) return;
    const std::string path = capture.path;
    QPointer<PostCaptureWorkflow> self(this);
    transcribeViaCloud(capture, [self, path](Outcome<TranscriptDocument> result) {
        if (!self) return;
        const auto window = contentOf(self->reviewContentLookup(), path);
        try {
            const auto& document = result.get();
            if (window) window->setTranscript(document);
        } catch (const std::exception& e) {
            if (window) window->setTranscriptFailed(QString::fromStdString(kCloudTranscriptFailedPrefix + userFacingError(e)));
        }
    });
}

void PostCaptureWorkflow::transcribeViaCloud(const Capture& capture,
                                             std::function<void(Outcome<TranscriptDocument>)> done) {
    QPointer<PostCaptureWorkflow> self(this);
    account().requireAuthSessionForCloud([self, capture, done](Outcome<CloudAuthSession> signedIn) {
        if (!self) return;
        CloudAuthSession session;
        try {
            session = signedIn.get();
        } catch (...) {
            done(Outcome<TranscriptDocument>::failure(std::current_exception()));
            return;
        }
        struct Reply {
            std::string transcriptJSON;
            std::string provider;
            std::string model;
        };
        const std::string language = cloudTranscriptLanguage(self->currentLocale());
        WorkerPool::shared().runThen(
            self.data(),
            [client = self->cloudClient(), endpoint = self->endpoint(), session, capture, language] {
                TemporaryAudio audio{TranscriptAudioExporter::exportM4A(capture.path)};
                const double duration = TranscriptAudioExporter::durationSeconds(capture.path);
                const auto response = client.generateAITranscript(endpoint, session, audio.path, capture.fileName,
                                                                  language, duration, kCloudTranscriptPrompt);
                const auto transcript = response.json.find("transcript");
                if (transcript == response.json.end() || !transcript->is_object())
                    throw CloudClientError(CloudClientError::Case::invalidHTTPResponse);
                return Reply{json::dumpCompact(*transcript), replyString(response.json, "provider").value_or(""),
                             replyString(response.json, "model").value_or("")};
            },
            [self, capture, done](Outcome<Reply> reply) {
                try {
                    const Reply& read = reply.get();
                    const auto document = TranscriptDocument::fromProviderJSON(
                        read.transcriptJSON, capture.path, TranscriptSource::ai, read.provider, read.model,
                        self->currentLocale().name().toStdString());
                    self->transcriptStore().save(document, capture.path);
                    done(Outcome<TranscriptDocument>::success(document));
                } catch (...) {
                    done(Outcome<TranscriptDocument>::failure(std::current_exception()));
                }
            });
    });
}

} // namespace brimlark
