// A recording's transcript actions on real movies: the on-device engine, the cloud route of the
// in-process fake service, the local-transcription prompt's buttons.

#include "PostCaptureWorkflowFixture.h"
#include "ReviewContentFake.h"

#include "app/shell/TranscriptActions.h"
#include "app/transcripts/TranscriptEditing.h"
#include "app/transcripts/TranscriptStore.h"
#include "platform/foundation/AtomicFile.h"
#include "support/TestMovie.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

using Strings = std::vector<std::string>;

// The side file as stored, to compare with what a window was given (times lose their
// sub-millisecond part on the way).
void expectStored(const std::optional<TranscriptDocument>& stored, const std::optional<TranscriptDocument>& shown,
                  const std::string& what) {
    ASSERT_TRUE(stored && shown) << what;
    EXPECT_EQ(stored->id, shown->id) << what;
    EXPECT_EQ(stored->errorMessage, shown->errorMessage) << what;
    EXPECT_EQ(stored->provider, shown->provider) << what;
    EXPECT_EQ(stored->segments.size(), shown->segments.size()) << what;
}

// The exported audio files the cloud transcript leaves in the temporary folder.
int leftoverAudioFiles() {
    return static_cast<int>(
        QDir(QDir::tempPath()).entryList({QStringLiteral("brimlark-ai-transcript-*")}, QDir::Files).size());
}

class TranscriptActions : public PostCaptureWorkflowFixture {
protected:
    void SetUp() override {
        // A temporary folder of this test's own, so the exported audio it leaves can be counted.
        std::filesystem::create_directories(home / "tmp");
        previousTemporaryFolder = qgetenv("TMPDIR");
        hadTemporaryFolder = qEnvironmentVariableIsSet("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString((home / "tmp").string()));
        PostCaptureWorkflowFixture::SetUp();
        service.start();
        endpoint = service.baseURL();
    }
    // The home goes with the test: the next test in this process must not get it as its temporary folder.
    void TearDown() override {
        if (hadTemporaryFolder) qputenv("TMPDIR", previousTemporaryFolder);
        else qunsetenv("TMPDIR");
    }

    QByteArray previousTemporaryFolder;
    bool hadTemporaryFolder = false;

    PostCaptureWorkflow& makeTranscriptWorkflow() {
        return makeWorkflow([this](PostCaptureServices& services) {
            services.transcriptStore = &transcripts;
            services.reviewContent = contents.lookup();
            services.locale = [this] { return locale; };
            services.makeCloudClient = [this] { return CloudClient(quickSession); };
            services.openSettingsLink = [this](const std::string& link) {
                events.push_back("settings link " + link);
                return false;
            };
            services.showSettingsCategory = [this](const std::string& category) {
                events.push_back("settings " + category);
            };
        });
    }

    // A movie in the recordings folder, in the recents.
    Capture movie(const std::string& name, std::vector<TestTone> tones) {
        Capture capture = addRecording(name);
        makeTestMovie(capture.path, {.seconds = 2, .width = 160, .height = 120, .tones = std::move(tones)});
        return capture;
    }

    const fakecloud::ReceivedRequest* transcriptRequest() const {
        requestsSeen = service.requests();
        for (const auto& request : requestsSeen)
            if (request.path == "/v1/ai/transcripts") return &request;
        return nullptr;
    }
    static std::string formField(const fakecloud::ReceivedRequest& request, const std::string& name) {
        for (const auto& part : request.form)
            if (part.name == name) return part.filename.empty() ? part.content : part.filename;
        return "<absent>";
    }

    fakecloud::FakeCloudService service;
    mutable std::vector<fakecloud::ReceivedRequest> requestsSeen;
    HTTPSession quickSession{.timeoutSeconds = 2};
    TranscriptStore transcripts{notifications};
    FakeReviewContents contents;
    QLocale locale{QStringLiteral("de_DE")};
};

TEST_F(TranscriptActions, OnDeviceFailuresAreStoredUnlessATranscriptWithSegmentsExists) {
    const Capture silent = movie("silent.mp4", {});
    Capture missing = addRecording("missing.mp4");
    std::filesystem::remove(missing.path);
    PostCaptureWorkflow& workflow = makeTranscriptWorkflow();

    for (const auto& [capture, message] : {std::pair{silent, std::string("No audio found in this recording to transcribe.")},
                                           std::pair{missing, std::string()}}) {
        auto& window = contents.open(capture.path);
        workflow.runOnDeviceAutoTranscription(capture);
        ASSERT_TRUE(waitUntil([&] { return !window.transcripts.empty(); })) << capture.fileName;
        const auto& shown = window.transcripts.back();
        ASSERT_TRUE(shown && shown->isFailure()) << capture.fileName;
        if (!message.empty()) {
            EXPECT_EQ(shown->errorMessage, message);
        }
        EXPECT_EQ(shown->source, TranscriptSource::onDevice);
        EXPECT_EQ(shown->locale, "de_DE");
        EXPECT_TRUE(shown->provider.empty() && shown->segments.empty());
        // A recording that is gone gets no side file: a later one of its name would read it as its own.
        if (capture.path == missing.path) {
            EXPECT_FALSE(std::filesystem::exists(TranscriptStore::transcriptURL(capture.path)));
        } else {
            expectStored(transcripts.transcript(capture.path), shown, capture.fileName);
        }
    }

    // A transcript with segments stays; the window only hears why this attempt failed.
    auto kept = TranscriptDocument::fromProviderJSON(
        R"({"text":"Hello there","segments":[{"start":0,"end":1.5,"text":"Hello there"}]})", silent.path,
        TranscriptSource::ai, "fake-cloud", "m", "en_US");
    transcripts.save(kept, silent.path);
    auto& window = contents.open(silent.path);
    window.transcripts.clear();
    workflow.runOnDeviceAutoTranscription(silent);
    ASSERT_TRUE(waitUntil([&] { return !window.failures.empty(); }));
    EXPECT_EQ(window.failures, (Strings{"No audio found in this recording to transcribe."}));
    EXPECT_TRUE(window.transcripts.empty());
    expectStored(transcripts.transcript(silent.path), kept, "kept");
}

TEST_F(TranscriptActions, OnDeviceTranscriptOfAMovieWithAudioIsStoredUnderTheStoredLiterals) {
    const Capture take = movie("take.mp4", {{440}});
    PostCaptureWorkflow& workflow = makeTranscriptWorkflow();
    auto& window = contents.open(take.path);

    workflow.runOnDeviceAutoTranscription(take);
    // The real engine hears no words in a sine tone, which is a transcript all the same.
    ASSERT_TRUE(waitUntil([&] { return !window.transcripts.empty(); }, std::chrono::seconds(240)));
    const auto& shown = window.transcripts.back();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isFailure()) << shown->errorMessage.value_or("");
    EXPECT_EQ(shown->source, TranscriptSource::onDevice);
    EXPECT_EQ(shown->provider, "apple");
    EXPECT_EQ(shown->model, "apple-speech-on-device");
    EXPECT_EQ(shown->locale, "de_DE");
    expectStored(transcripts.transcript(take.path), shown, "take");
}

TEST_F(TranscriptActions, CloudTranscriptSendsTheFormAndStoresTheReply) {
    const Capture take = movie("take.mp4", {{440}});
    signedIn();
    PostCaptureWorkflow& workflow = makeTranscriptWorkflow();
    auto& window = contents.open(take.path);

    workflow.generateAITranscript(take);
    ASSERT_TRUE(waitUntil([&] { return !window.transcripts.empty(); }));
    const auto* request = transcriptRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(formField(*request, "language"), "de");
    EXPECT_EQ(formField(*request, "fileName"), "take.mp4");
    EXPECT_EQ(formField(*request, "prompt"), kCloudTranscriptPrompt);
    EXPECT_EQ(formField(*request, "file"), "take.m4a");
    EXPECT_NEAR(std::stod(formField(*request, "durationSeconds")), 2.0, 0.2);
    const auto& shown = window.transcripts.back();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->source, TranscriptSource::ai);
    EXPECT_EQ(shown->provider, "fake-cloud");
    EXPECT_EQ(shown->model, "fake-transcriber-1");
    EXPECT_EQ(shown->locale, "de_DE");
    expectStored(transcripts.transcript(take.path), shown, "take");
    EXPECT_EQ(leftoverAudioFiles(), 0);

    // The C locale has no language to name; a screenshot has no audio to send.
    locale = QLocale::c();
    service.clearScripts();
    window.transcripts.clear();
    workflow.generateAITranscript(take);
    ASSERT_TRUE(waitUntil([&] { return !window.transcripts.empty(); }));
    EXPECT_EQ(formField(service.requests().back(), "language"), "");
    Capture screenshot = take;
    screenshot.kind = CaptureKind::screenshot;
    const auto sent = service.requests().size();
    workflow.generateAITranscript(screenshot);
    QCoreApplication::processEvents();
    EXPECT_EQ(service.requests().size(), sent);
}

TEST_F(TranscriptActions, CloudFailuresShowTheirTextStoreNothingAndLeaveNoAudio) {
    const Capture take = movie("take.mp4", {{440}});
    const Capture silent = movie("silent.mp4", {});
    signedIn();
    PostCaptureWorkflow& workflow = makeTranscriptWorkflow();
    const std::string invalid = "Couldn’t generate a transcript: Brimlark Cloud returned an invalid HTTP response.";

    struct Row {
        const char* name;
        std::optional<fakecloud::ScriptedReply> reply;
        bool silentMovie;
        std::string expectedStart;
    };
    const Row rows[] = {
        {"text", fakecloud::ScriptedReply{.body = R"({"transcript":"hello"})"}, false, invalid},
        {"list", fakecloud::ScriptedReply{.body = R"({"transcript":[{"text":"hello"}]})"}, false, invalid},
        {"missing", fakecloud::ScriptedReply{.body = R"({"provider":"x"})"}, false, invalid},
        {"refused", fakecloud::ScriptedReply{.status = 500, .body = R"({"error":"Transcription is down."})"}, false,
         "Couldn’t generate a transcript: Transcription is down."},
        {"endless", fakecloud::ScriptedReply{.kind = fakecloud::ScriptedReply::Kind::neverEnding}, false,
         "Couldn’t generate a transcript: "},
        {"no audio", std::nullopt, true, "Couldn’t generate a transcript: "},
    };
    for (const auto& row : rows) {
        service.clearScripts();
        if (row.reply) service.script("POST", "/v1/ai/transcripts", *row.reply);
        const Capture& capture = row.silentMovie ? silent : take;
        auto& window = contents.open(capture.path);
        window.failures.clear();
        const auto sentBefore = service.requests().size();
        workflow.generateAITranscript(capture);
        ASSERT_TRUE(waitUntil([&] { return !window.failures.empty(); })) << row.name;
        EXPECT_EQ(window.failures.front().rfind(row.expectedStart, 0), 0u) << row.name << ": " << window.failures.front();
        EXPECT_GT(window.failures.front().size(), std::string("Couldn’t generate a transcript: ").size()) << row.name;
        EXPECT_TRUE(window.transcripts.empty()) << row.name;
        EXPECT_FALSE(std::filesystem::exists(TranscriptStore::transcriptURL(capture.path))) << row.name;
        EXPECT_EQ(leftoverAudioFiles(), 0) << row.name;
        // Without audio nothing reaches the service.
        if (row.silentMovie) {
            EXPECT_EQ(service.requests().size(), sentBefore);
        }
    }
}

TEST_F(TranscriptActions, ACloudTranscriptIsStoredWhenItsWindowClosedMeanwhile) {
    const Capture take = movie("take.mp4", {{440}});
    signedIn();
    PostCaptureWorkflow& workflow = makeTranscriptWorkflow();
    contents.open(take.path);
    const auto shown = contents.windows[take.path];
    workflow.generateAITranscript(take);
    contents.close(take.path);

    ASSERT_TRUE(waitUntil([&] { return transcripts.transcript(take.path).has_value(); }));
    EXPECT_EQ(transcripts.transcript(take.path)->provider, "fake-cloud");
    EXPECT_TRUE(shown->transcripts.empty() && shown->failures.empty());
}

TEST_F(TranscriptActions, ThePromptsButtons) {
    const Capture take = movie("take.mp4", {{440}});
    signedIn();
    PostCaptureWorkflow& workflow = makeTranscriptWorkflow();

    prompts.alertAnswers = {0, 2, 1};
    workflow.presentLocalTranscriptionPrompt(take, "Speech recognition is off.");
    workflow.presentLocalTranscriptionPrompt(take, "Speech recognition is off.");
    ASSERT_EQ(prompts.alerts.size(), 2u);
    EXPECT_EQ(prompts.alerts[0].message, QStringLiteral("Enable Local Transcription?"));
    EXPECT_EQ(prompts.alerts[0].informativeText, QStringLiteral("Speech recognition is off."));
    EXPECT_EQ(prompts.alerts[0].style, AlertStyle::informational);
    EXPECT_EQ(prompts.alerts[0].buttons,
              (QStringList{"Open Dictation Settings", "Use AI Transcript", "Not Now"}));
    // Both speech-settings links fail on this computer, so Brimlark's own recording settings open.
    EXPECT_EQ(events, (Strings{std::string("settings link ") + kDictationSettingsLink,
                               std::string("settings link ") + kKeyboardDictationSettingsLink, "settings recording"}));
    events.clear();

    // "Use AI Transcript" with no window open: the window opens first, then the transcript is asked for.
    workflow.presentLocalTranscriptionPrompt(take, "Speech recognition is off.");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "review take.mp4");
    ASSERT_TRUE(waitUntil([&] { return transcripts.transcript(take.path).has_value(); }));
    EXPECT_NE(transcriptRequest(), nullptr);
}

// A recording shortened outside the review window (by the media tool) keeps a transcript whose words
// end past the movie. Opening the window replaces only a transcript our engine made and nobody
// edited, keeps it beside the recording, and does so once. No speech model here: any transcription
// started ends in a failure record at once.
class MistimedTranscripts : public TranscriptActions {
protected:
    void SetUp() override {
        TranscriptActions::SetUp();
        std::filesystem::create_directories(home / "no-speech-models");
        qputenv("BRIMLARK_SPEECH_MODEL_ROOT", QByteArray::fromStdString((home / "no-speech-models").string()));
    }
    void TearDown() override {
        qunsetenv("BRIMLARK_SPEECH_MODEL_ROOT");
        TranscriptActions::TearDown();
    }

    // A 4 s take transcribed by our engine, its words up to 3.5 s; then cut to 1 s behind the store's back.
    Capture takeWithTranscript() {
        const Capture take = addRecording("take.mp4");
        makeTestMovie(take.path, {.seconds = 4, .width = 160, .height = 120, .tones = {{440}}});
        transcripts.save(TranscriptDocument::fromProviderJSON(
                             R"({"text":"Hello there. See you later.","segments":[)"
                             R"({"startMs":0,"endMs":900,"text":"Hello there."},)"
                             R"({"startMs":2500,"endMs":3500,"text":"See you later."}]})",
                             take.path, TranscriptSource::onDevice, kOnDeviceTranscriptProvider,
                             kOnDeviceTranscriptModel, "en_US"),
                         take.path);
        return take;
    }
    void shorten(const Capture& take) {
        makeTestMovie(take.path, {.seconds = 1, .width = 160, .height = 120, .tones = {{440}}});
    }
    std::string sideFile(const Capture& take) const { return readFile(TranscriptStore::transcriptURL(take.path)); }
    // Whether the side file changes within a few seconds: long enough for a transcription without a
    // model to have written its failure record.
    bool changesSoon(const Capture& take, const std::string& bytes) {
        return waitUntil([&] { return sideFile(take) != bytes; }, std::chrono::seconds(5));
    }
};

TEST_F(MistimedTranscripts, AnEditedTranscriptSurvivesOpeningTheReviewWindow) {
    const Capture take = takeWithTranscript();
    const auto rows = TranscriptEditing::rows(transcripts.transcript(take.path)->segments);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(TranscriptEditing::editRow(transcripts, take.path, rows[1], "See you tomorrow."));
    shorten(take);
    const std::string edited = sideFile(take);
    PostCaptureWorkflow& workflow = makeTranscriptWorkflow();
    contents.open(take.path);

    workflow.openReviewWindow(take, std::nullopt);
    // Shown as it is, and still there once any work the opening started is over.
    const auto shown = transcripts.transcript(take.path);
    ASSERT_TRUE(shown);
    EXPECT_EQ(TranscriptEditing::joinedText(shown->segments), "Hello there. See you tomorrow.");
    EXPECT_FALSE(changesSoon(take, edited));
    EXPECT_EQ(sideFile(take), edited);
    EXPECT_FALSE(std::filesystem::exists(TranscriptStore::mistimedURL(take.path)));
}

TEST_F(MistimedTranscripts, AGeneratedOneIsReplacedOnceAndKeptBeside) {
    const Capture take = takeWithTranscript();
    shorten(take);
    const std::string made = sideFile(take);
    const std::string madeId = transcripts.storedDocument(take.path)->id;
    PostCaptureWorkflow& workflow = makeTranscriptWorkflow();
    auto& window = contents.open(take.path);

    workflow.openReviewWindow(take, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return sideFile(take) != made; }));
    const auto replaced = transcripts.storedDocument(take.path);
    ASSERT_TRUE(replaced && replaced->isFailure());
    EXPECT_EQ(replaced->replacesMistimed, madeId);
    EXPECT_EQ(readFile(TranscriptStore::mistimedURL(take.path)), made);
    ASSERT_FALSE(window.transcripts.empty());
    EXPECT_EQ(window.transcripts.back()->id, replaced->id);

    // The new transcript outlasts the movie too (its header claims less than its sound): it is
    // shown, and opening again transcribes nothing anew.
    TranscriptDocument heard = TranscriptDocument::decode(made);
    heard.id = "9B2C4F4E-0000-4000-8000-00000000A11D";
    heard.replacesMistimed = madeId;
    transcripts.save(heard, take.path);
    const std::string again = sideFile(take);
    workflow.openReviewWindow(take, std::nullopt);
    EXPECT_TRUE(transcripts.transcript(take.path).has_value());
    EXPECT_FALSE(changesSoon(take, again));
    EXPECT_EQ(readFile(TranscriptStore::mistimedURL(take.path)), made);
}

} // namespace
