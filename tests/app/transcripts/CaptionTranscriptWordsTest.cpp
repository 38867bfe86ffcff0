// Where caption words come from, with a scripted transcriber: an existing
// transcript, a transcription saved through the store, an empty result written
// raw, failures; and the review window's generate and re-cut sequences.
#include "app/core/NotificationCenter.h"
#include "app/core/MainThreadTestSupport.h"
#include "app/transcripts/CaptionGeneration.h"
#include "app/transcripts/TranscriptStore.h"
#include "platform/foundation/AtomicFile.h"
#include "support/TemporaryFolder.h"

#include <regex>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;
using Pipeline = CaptionGenerationPipeline;

namespace {

// Two one-word segments with no words list of their own. The tests expect each segment to come
// back as one caption word, and generation to join the two into the single caption "hello there."
const std::string kSpoken =
    R"({"engine":"apple-speech-on-device","text":"hello there","segments":[{"startMs":500,"endMs":900,"text":"hello","confidence":0.9},{"startMs":1000,"endMs":1400,"text":"there.","confidence":0.9}]})";
// A successful reply that holds no segments. It stands for silence, so it must not be confused
// with a failed transcription.
const std::string kSilent = R"({"engine":"apple-speech-on-device","text":"","segments":[]})";
// Its words differ from those in kSpoken, so a test can tell whether the stored file or the
// transcriber supplied the result.
const std::string kWithWords =
    R"({"segments":[{"text":"Earlier words","startMs":0,"endMs":1000,"words":[{"text":"Earlier","startMs":0,"endMs":400},{"text":"words","startMs":400,"endMs":1000}]}]})";

class CaptionTranscriptWords : public brimlark::testing::MainThreadTest {
protected:
    // Keeps the userInfo of each announced transcript, so posted.size() tells how many updates a
    // test caused.
    void SetUp() override {
        center.addObserver(kTranscriptDidUpdateNotification, &context,
                           [this](const Notification& n) { posted.push_back(n.userInfo); });
    }

    // The call is logged at once, but reply is read when the posted block runs. A test therefore
    // sets reply before it starts a request. The en_GB given here is what the tests later look for
    // in the saved transcript and in the track's language.
    CaptionTranscription scripted() {
        return {[this](std::string path, std::string locale, Guard guard, CaptionTranscription::Completion done) {
                    calls.push_back(path + " " + locale);
                    // Delivered later on the main thread, as the real transcriber does.
                    postToMain(std::move(guard), [this, done] { done(reply); });
                },
                "en_GB", &store, &WorkerPool::shared()};
    }

    // An empty url stands for the recording's usual transcript path. The callback writes into a
    // local by reference, so the helper waits for the outcome before it returns.
    Outcome<std::vector<CaptionWord>> words(bool force = false, std::filesystem::path url = {}) {
        std::optional<Outcome<std::vector<CaptionWord>>> result;
        Pipeline::transcriptWords(recording, url.empty() ? transcript : url, force, &context,
                                  [&](auto outcome) { result = std::move(outcome); }, scripted());
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return std::move(*result);
    }

    // For runs expected to succeed: get() throws on a failed outcome, which fails the test. The
    // outcome stays in a named variable so that its words outlive the loop.
    std::vector<std::string> texts(bool force = false) {
        std::vector<std::string> out;
        auto outcome = words(force);
        for (const auto& word : outcome.get()) out.push_back(word.text);
        return out;
    }

    // Flattens the error into "domain code: message", so that one string comparison checks all
    // three parts.
    std::string failure(bool force = false, std::filesystem::path url = {}) {
        auto outcome = words(force, url);
        try {
            outcome.get();
        } catch (const Error& e) {
            return e.domain() + " " + std::to_string(e.code()) + ": " + e.message();
        }
        return "no failure";
    }

    Outcome<CaptionTrack> generate(Pipeline::Request request) {
        std::optional<Outcome<CaptionTrack>> result;
        Pipeline::generateTrack(request, &context, [&](auto outcome) { result = std::move(outcome); }, captions,
                                scripted());
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return std::move(*result);
    }

    // Member order matters here: recording is built from folder, transcript from recording, and
    // store takes center, so each must follow what it uses. Being first, folder is also destroyed
    // after the rest.
    TemporaryFolder folder{"brimlark-caption-words"};
    std::string recording = brimlark::testing::standInFile(folder / "take.mp4");
    std::filesystem::path transcript = CaptionTrackStore::transcriptURL(recording);
    NotificationCenter center;
    QObject context;
    TranscriptStore store{center};
    CaptionTrackStore captions;
    std::vector<QVariantMap> posted;
    std::vector<std::string> calls;
    Outcome<std::string> reply = Outcome<std::string>::success(kSpoken);
};

} // namespace

TEST_F(CaptionTranscriptWords, ATranscriptWithWordsIsUsedAsItIs) {
    writeFileAtomically(transcript, kWithWords);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Earlier", "words"}));
    // The second read shows that the first one left the transcript usable and still started no
    // transcription.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Earlier", "words"}));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(readFile(transcript), kWithWords);
    EXPECT_TRUE(posted.empty());
}

TEST_F(CaptionTranscriptWords, WithoutUsableWordsTheTranscriptionIsSavedThroughTheStore) {
    // Four ways to have no usable words: no file at all (the empty string), text that isn't JSON,
    // no segments, and a segment holding just a space.
    for (const char* before : {"", "not json", R"({"segments": []})", R"({"segments": [{"text": " "}]})"}) {
        // The previous round saved a transcript with words, which would be used as it is and hide
        // the case under test. Removing a missing file is no error, so the first round passes too.
        std::filesystem::remove(transcript);
        if (*before) writeFileAtomically(transcript, before);
        posted.clear();
        calls.clear();
        EXPECT_EQ(texts(), (std::vector<std::string>{"hello", "there."})) << before;
        EXPECT_EQ(calls, std::vector<std::string>{recording + " en_GB"});
        const auto saved = store.transcript(recording);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->segments.size(), 2u);
        EXPECT_EQ(saved->source, TranscriptSource::onDevice);
        EXPECT_EQ(saved->locale, "en_GB");
        EXPECT_EQ(saved->recordingId, recording);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].value("transcriptPath").toString().toStdString(), transcript.string());
    }
    // Asking for words saves the transcript beside the recording, but no caption track and no
    // leftover temporary.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"take.mp4", "take.transcript.json"}));
}

TEST_F(CaptionTranscriptWords, AnEmptyResultIsWrittenRawAndAnnouncedAndGivesNoSpeech) {
    writeFileAtomically(transcript, R"({"segments": []})");
    reply = Outcome<std::string>::success(kSilent);
    // Silence is a success with an empty word list at this level. It becomes an error when
    // generation finds nothing to caption.
    EXPECT_TRUE(words().get().empty());
    EXPECT_EQ(readFile(transcript), kSilent);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].value("recordingPath").toString().toStdString(), recording);
    EXPECT_EQ(posted[0].value("transcriptPath").toString().toStdString(), transcript.string());

    // The review window's generation then reports it, and writes no track.
    const auto outcome = generate({.recordingPath = recording});
    EXPECT_EQ(Pipeline::failureMessage(outcome.error()), "No speech was detected in this recording.");
    EXPECT_FALSE(captions.track(recording));
}

TEST_F(CaptionTranscriptWords, FailuresCarryTheirMessageAndWriteNothing) {
    // The pipeline replaces the transcriber's domain and code with its own and keeps the message.
    // An empty message gives way to a general one, as the second case shows.
    const std::pair<Outcome<std::string>, std::string> cases[] = {
        {Outcome<std::string>::failure(std::make_exception_ptr(Error("Brimlark.OnDeviceTranscriber", 0,
                                                                     "Recognition timed out."))),
         "Brimlark.CaptionPipeline 0: Recognition timed out."},
        {Outcome<std::string>::failure(std::make_exception_ptr(Error("X", 1, ""))),
         "Brimlark.CaptionPipeline 0: Transcription failed. Try again."},
    };
    // Inside this loop scripted is the reply of the case and hides the fixture's method of that
    // name.
    for (const auto& [scripted, expected] : cases) {
        reply = scripted;
        EXPECT_EQ(failure(), expected);
        const auto outcome = generate({.recordingPath = recording});
        // failureMessage returns the bare text, so the prefix is added to compare it with the same
        // expected string.
        EXPECT_EQ("Brimlark.CaptionPipeline 0: " + Pipeline::failureMessage(outcome.error()), expected);
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"take.mp4"});  // the recording alone
    EXPECT_TRUE(posted.empty());

    // Nowhere to write an empty result: the file system's message.
    reply = Outcome<std::string>::success(kSilent);
    // The folder "gone" does not exist, so the raw write of the empty result fails. The pattern
    // leaves room for wording ahead of the system's message.
    const std::string unwritable = failure(false, folder / "gone" / "take.transcript.json");
    EXPECT_TRUE(std::regex_search(unwritable, std::regex("^Brimlark.CaptionPipeline 0: .*No such file")))
        << unwritable;
    EXPECT_TRUE(posted.empty());
}

TEST_F(CaptionTranscriptWords, AForcedRunTranscribesAgainButNeverEmptiesATranscript) {
    writeFileAtomically(transcript, kWithWords);
    reply = Outcome<std::string>::success(kSilent);
    // Forcing skips the stored words and returns the new, empty result, yet the file keeps its
    // words and nothing is announced.
    EXPECT_TRUE(words(true).get().empty());
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(readFile(transcript), kWithWords);
    EXPECT_TRUE(posted.empty());

    reply = Outcome<std::string>::success(kSpoken);
    // A forced result with words does replace the transcript. The call count runs on from the
    // silent run, hence two, while posted holds just this save.
    EXPECT_EQ(texts(true), (std::vector<std::string>{"hello", "there."}));
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(CaptionTranscriptWords, GeneratingMakesAndSavesAnEnabledTrack) {
    // Rounded down to whole seconds, so the later comparison holds even if createdAt carries no
    // fraction of a second.
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto outcome = generate({.recordingPath = recording,
                             .preset = CaptionStylePreset::punchy,
                             .position = CaptionPosition::centerLower,
                             .fontScale = 2.4});
    const auto& track = outcome.get();
    EXPECT_TRUE(std::regex_match(track.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_EQ(track.recordingId, recording);
    EXPECT_TRUE(track.enabled);
    EXPECT_EQ(track.stylePreset, CaptionStylePreset::punchy);
    EXPECT_EQ(track.language, "en_GB");
    // The requested 2.4 comes back as 2.0, and 0.1 below comes back as 0.8: the scale is limited
    // at both ends.
    EXPECT_EQ(track.fontScale, 2.0);
    EXPECT_FALSE(track.displayMode);
    EXPECT_EQ(track.createdAt, track.updatedAt);
    EXPECT_GE(track.createdAt, before);
    ASSERT_EQ(track.segments.size(), 1u);
    EXPECT_EQ(track.segments[0].text, "hello there.");
    EXPECT_EQ(track.segments[0].position, CaptionPosition::centerLower);
    EXPECT_EQ(track.segments[0].animationType, CaptionAnimationType::punchScale);
    // The track handed to the callback must equal the one read back from the store.
    EXPECT_EQ(captions.track(recording), track);

    // A second generation reads the transcript the first one saved.
    EXPECT_EQ(generate({.recordingPath = recording, .fontScale = 0.1}).get().fontScale, 0.8);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(CaptionTranscriptWords, RecuttingKeepsTheTrackAndTranscribesNothing) {
    auto original = generate({.recordingPath = recording, .preset = CaptionStylePreset::boxed}).get();
    // Disabled on purpose, so that the check below shows re-cutting switches the track on again.
    original.enabled = false;
    // Re-cutting works from the words stored in the segments. This one has text but no words, so
    // it adds nothing to the result.
    original.segments.push_back({.startTime = 9, .endTime = 10, .text = "no stored words"});
    const auto cut = Pipeline::resegmentTrack(original, CaptionStylePreset::punchy, CaptionPosition::lowerThirdRaised,
                                              1.2, recording, captions);
    EXPECT_EQ(cut.id, original.id);
    EXPECT_EQ(cut.createdAt, original.createdAt);
    EXPECT_TRUE(cut.enabled);
    EXPECT_EQ(cut.stylePreset, CaptionStylePreset::punchy);
    EXPECT_EQ(cut.fontScale, 1.2);
    ASSERT_EQ(cut.segments.size(), 1u);  // the stored words only
    EXPECT_EQ(cut.segments[0].position, CaptionPosition::lowerThirdRaised);
    EXPECT_EQ(cut.segments[0].animationType, CaptionAnimationType::punchScale);
    EXPECT_EQ(captions.track(recording), cut);
    EXPECT_EQ(calls.size(), 1u);

    using Action = Pipeline::ChangeAction;
    auto empty = cut;
    empty.segments.clear();
    // A track with segments can be re-cut. Without segments the flag decides: true asks for
    // generation, false leaves things alone. A missing track with true is treated like an empty
    // one.
    EXPECT_EQ(Pipeline::actionForStyleChange(cut, false), Action::resegment);
    EXPECT_EQ(Pipeline::actionForStyleChange(empty, true), Action::generate);
    EXPECT_EQ(Pipeline::actionForStyleChange(std::nullopt, true), Action::generate);
    EXPECT_EQ(Pipeline::actionForStyleChange(empty, false), Action::nothing);
    // An exception that is not an Error gets a fixed text, so its own "disk" does not reach the
    // message.
    EXPECT_EQ(Pipeline::failureMessage(std::make_exception_ptr(std::runtime_error("disk"))),
              "Couldn't generate captions.");
}
