/*
 * Exercises the store that keeps a recording's transcript as a JSON side file beside it: the
 * file's name, saving, reading back, and holding back a transcript whose times run past the
 * recording's end. The fixture gives its tests a temporary folder, a notification center and a
 * store bound to that center, and an observer collects what is announced, so silence can be
 * checked as well as a post. Tests either save a sample document through the store or put raw
 * bytes in the side file, then see what the store makes of it.
 */
#include "app/core/NotificationCenter.h"
#include "app/transcripts/TranscriptStore.h"
#include "platform/foundation/AtomicFile.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <functional>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {
// Members are initialized in the order written: store takes center and recording takes folder, so
// those two must stay above the members that use them.
struct TranscriptStoreFile : ::testing::Test {
    TemporaryFolder folder{"brimlark-transcripts"};
    NotificationCenter center;
    QObject observerContext;
    TranscriptStore store{center};
    std::vector<QVariantMap> posted;
    // Puts take.mp4 in the folder, where the failed-save test finds it in the listing. The timing
    // tests write a movie of known length over the same path.
    std::string recording = brimlark::testing::standInFile(folder / "take.mp4");

    void SetUp() override {
        // The handler reaches posted through this, so it must not outlive the fixture. The tests
        // read posted right after a save without running an event loop, so they rely on the post
        // arriving before save returns.
        center.addObserver("BrimlarkTranscriptDidUpdate", &observerContext,
                           [this](const Notification& n) { posted.push_back(n.userInfo); });
    }
    // Goes around the store: the text need not be a valid document, and no save takes place that
    // could add to posted.
    void writeSideFile(const std::string& text) { writeFileAtomically(TranscriptStore::transcriptURL(recording), text); }
};

// The second segment leaves out confidence, speaker and words, so a round trip covers segments
// with and without them. The timing tests depend on the last end, 1500 ms; moving it changes their
// results.
TranscriptDocument sampleDocument(const std::string& recordingPath) {
    auto document = TranscriptDocument::fromProviderJSON(
        R"({"engine":"apple-speech-on-device","text":"Hello world. Bye.","segments":[
            {"startMs":0,"endMs":900,"text":"Hello world.","confidence":0.75,"speaker":"S1",
             "words":[{"text":"Hello","startMs":0,"endMs":400},{"text":"world.","startMs":400,"endMs":900}]},
            {"startMs":900,"endMs":1500,"text":"Bye."}]})",
        recordingPath, TranscriptSource::onDevice, "apple", "apple-speech-on-device", "en_US");
    return document;
}
} // namespace

TEST(TranscriptStorePaths, SideFileSitsBesideTheRecordingUnderItsStem) {
    // Only the last extension is cut: my.take.v2.mov keeps my.take.v2. A name without an extension
    // just gets the suffix, non-ASCII letters pass unchanged, and a bare file name stays relative.
    const std::pair<const char*, const char*> cases[] = {
        {"/v/take.mp4", "/v/take.transcript.json"},
        {"/v/my.take.v2.mov", "/v/my.take.v2.transcript.json"},
        {"/v/noextension", "/v/noextension.transcript.json"},
        {"/v/Ünïcode café.mp4", "/v/Ünïcode café.transcript.json"},
        {"take.mp4", "take.transcript.json"},
    };
    for (const auto& [recording, sideFile] : cases)
        EXPECT_EQ(TranscriptStore::transcriptURL(recording).string(), sideFile) << recording;
}

TEST_F(TranscriptStoreFile, SavesPrettySortedAndReadsBackEqualSaveForFractionsOfASecond) {
    auto document = sampleDocument(recording);
    const auto path = store.save(document, recording);
    EXPECT_EQ(path, folder / "take.transcript.json");
    // Has to be fatal, since the next lines index posted[0].
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].value("recordingPath").toString().toStdString(), recording);
    EXPECT_EQ(posted[0].value("transcriptPath").toString().toStdString(), path.string());

    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.find("{\n  \"createdAt\""), 0u) << bytes;  // indented, keys sorted
    const auto read = store.transcript(recording);
    ASSERT_TRUE(read);
    // The file holds whole seconds, so a date at 12.7 s reads back as 12. Both dates are cut the
    // same way here, or the comparison would fail on the fraction alone.
    document.createdAt = std::chrono::floor<std::chrono::seconds>(document.createdAt);
    document.updatedAt = std::chrono::floor<std::chrono::seconds>(document.updatedAt);
    EXPECT_EQ(*read, document);
}

TEST_F(TranscriptStoreFile, AFailedSaveThrowsKeepsTheOldFileAndPostsNothing) {
    store.save(sampleDocument(recording), recording);
    const std::string before = readFile(TranscriptStore::transcriptURL(recording));
    // Drops the announcement of the good save above, so that anything found later comes from the
    // failed ones.
    posted.clear();

    auto unencodable = sampleDocument(recording);
    // JSON has no way to write infinity, so this save has to fail while encoding.
    unencodable.segments[0].confidence = std::numeric_limits<double>::infinity();
    EXPECT_THROW(store.save(unencodable, recording), Error);
    // The folder "gone" is not created, so here the document is fine and the writing fails. It
    // also shows that save does not make missing folders.
    const std::string missingFolder = (folder / "gone" / "take.mp4").string();
    EXPECT_THROW(store.save(sampleDocument(missingFolder), missingFolder), Error);

    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(readFile(TranscriptStore::transcriptURL(recording)), before);
    // The whole listing is compared, so a temporary file left behind by a failed write would show
    // up too.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"take.mp4", "take.transcript.json"}));
}

TEST_F(TranscriptStoreFile, FilesThatAreNotStrictDocumentsAreReadAsEngineOutput) {
    const std::string strictEmpty = R"({"id":"KEEP","recordingId":"r","source":"ai","engine":"","provider":"",
        "model":"","locale":"","language":"","text":"","segments":[],"createdAt":"2025-01-02T03:04:05Z",
        "updatedAt":"2025-01-02T03:04:05Z","errorMessage":"Upload failed."})";
    // An absent text expects no document at all, while "" expects a document whose text is empty.
    // Only the strict failure record may come back with empty text.
    struct Case {
        std::string file;
        std::optional<std::string> text;  // none: no document
        std::string id = "";              // "" : a new one
    };
    // The second entry has an engine and segments but no words, which gives no document. The third
    // carries an id and dates, yet lacks recordingId and names "robot" as its source, so it is
    // read as engine output: its text, language and segments survive, its id and source do not.
    const Case cases[] = {
        {strictEmpty, "", "KEEP"},  // a failure record comes back unchanged
        {R"({"engine":"e","text":"","segments":[]})", std::nullopt},
        {R"({"id":"OLD","source":"robot","engine":"sphinx","provider":"p","model":"m","locale":"fr_FR",
             "language":"fr","text":"Salut.","segments":[{"startMs":5,"endMs":9,"text":"Salut."}],
             "createdAt":"2025-01-02T03:04:05Z","updatedAt":"2025-01-02T03:04:05Z"})",
         "Salut."},
        {"not json", std::nullopt},
        {"", std::nullopt},
        {"[1,2]", std::nullopt},
    };
    for (const auto& c : cases) {
        writeSideFile(c.file);
        const auto read = store.transcript(recording);
        // Fatal on a mismatch, because the lines below dereference read.
        ASSERT_EQ(read.has_value(), c.text.has_value()) << c.file;
        if (!read) continue;
        EXPECT_EQ(read->text, *c.text);
        if (!c.id.empty()) {
            EXPECT_EQ(read->id, c.id);
            EXPECT_TRUE(read->isFailure());
        } else {
            EXPECT_NE(read->id, "OLD");
            EXPECT_EQ(read->source, TranscriptSource::onDevice);
            EXPECT_EQ(read->createdAt, read->updatedAt);
            EXPECT_EQ(read->engine, "sphinx");
            EXPECT_EQ(read->provider, "p");
            EXPECT_EQ(read->model, "m");
            EXPECT_EQ(read->locale, "fr_FR");
            EXPECT_EQ(read->language, "fr");
            // Only three fields are set, so this also checks that the segment's other fields keep
            // their defaults when the file does not give them.
            EXPECT_EQ(read->segments, (std::vector<TranscriptSegmentRecord>{{.startMs = 5, .endMs = 9, .text = "Salut."}}));
        }
    }
    // With no side file the answer is an empty optional, not an exception.
    std::filesystem::remove(TranscriptStore::transcriptURL(recording));
    EXPECT_FALSE(store.transcript(recording));
    EXPECT_TRUE(posted.empty());  // reading never announces anything
}

// An older build timed each sentence after the first too late, past the end of the recording.
TEST(TranscriptStoreTiming, ATranscriptOutlastingItsRecordingIsMistimed) {
    const TranscriptDocument document = sampleDocument("/v/take.mp4");  // its last word ends at 1.5 s
    // An overhang of 0.5 s is still accepted: 1.5 - 1.0 = 0.5 passes, 1.5 - 0.99 = 0.51 does not.
    // An unknown length or a length of 0 gives nothing to measure against, so it does not count as
    // mistimed.
    const std::pair<std::optional<double>, bool> cases[] = {
        {1.5, false}, {1.0, false}, {0.99, true}, {0.2, true}, {std::nullopt, false}, {0.0, false}};
    for (const auto& [duration, mistimed] : cases)
        EXPECT_EQ(TranscriptStore::outlastsRecording(document, duration), mistimed) << duration.value_or(-1);
}

TEST_F(TranscriptStoreFile, AMistimedTranscriptIsNotShown) {
    brimlark::testing::makeTestMovie(recording, {.seconds = 0.8, .width = 64, .height = 48, .tones = {{440}}});
    // The save itself goes through; the transcript is held back on reading, as 1.5 - 0.8 = 0.7 s
    // is over the limit.
    store.save(sampleDocument(recording), recording);  // words up to 1.5 s in a 0.8 s movie
    EXPECT_FALSE(store.transcript(recording).has_value());
    EXPECT_TRUE(store.hasMistimedTranscript(recording));

    // The side file is untouched and only the movie grows, so the verdict must come from the
    // recording as it is now, not from anything fixed at saving.
    brimlark::testing::makeTestMovie(recording, {.seconds = 2, .width = 64, .height = 48, .tones = {{440}}});
    EXPECT_TRUE(store.transcript(recording).has_value());
    EXPECT_FALSE(store.hasMistimedTranscript(recording));
}

// Only a transcript our engine made and nobody changed is taken for mistimed; one the user edited
// (its dates differ, or the original's backup exists), one made to replace a mistimed one, one of
// another source or one that is not a stored document is shown as it is, whatever its times.
TEST_F(TranscriptStoreFile, OnlyAnUneditedTranscriptOfOurEngineIsMistimed) {
    // By its times alone each case below would be mistimed (0.7 s over), so only the change or the
    // backup can make the difference.
    brimlark::testing::makeTestMovie(recording, {.seconds = 0.8, .width = 64, .height = 48, .tones = {{440}}});
    const auto backup = folder / "take.transcript.original.json";
    struct Case {
        const char* what;
        std::function<void(TranscriptDocument&)> change;
        bool withBackup;
        bool mistimed;
    };
    // Dates are stored in whole seconds, so an edit within the first second leaves them equal in
    // the file; there the backup is the only sign of it. With the backup gone, the 30 s between
    // the dates must be enough.
    const Case cases[] = {
        {"as made", [](TranscriptDocument&) {}, false, true},
        {"edited", [](TranscriptDocument& d) { d.updatedAt += std::chrono::seconds(30); }, true, false},
        {"edited, its backup gone", [](TranscriptDocument& d) { d.updatedAt += std::chrono::seconds(30); }, false,
         false},
        {"edited within its first second", [](TranscriptDocument&) {}, true, false},
        {"a replacement", [](TranscriptDocument& d) { d.replacesMistimed = "0D1D-OLD"; }, false, false},
        {"from the cloud", [](TranscriptDocument& d) { d.source = TranscriptSource::ai; }, false, false},
    };
    for (const Case& c : cases) {
        // Clears the previous case's backup, which would make this one look edited. Removing a
        // file that is not there is no error.
        std::filesystem::remove(backup);
        TranscriptDocument document = sampleDocument(recording);  // words up to 1.5 s in a 0.8 s movie
        c.change(document);
        store.save(document, recording);
        // The content does not matter: a bare {} is enough for the transcript to count as edited.
        if (c.withBackup) writeFileAtomically(backup, "{}");
        EXPECT_EQ(store.hasMistimedTranscript(recording), c.mistimed) << c.what;
        EXPECT_EQ(store.transcript(recording).has_value(), !c.mistimed) << c.what;
        // When nothing is mistimed, this must return nothing and also create no file, which the
        // next line checks.
        EXPECT_EQ(store.keepMistimedTranscript(recording).has_value(), c.mistimed) << c.what;
        EXPECT_EQ(std::filesystem::exists(TranscriptStore::mistimedURL(recording)), c.mistimed) << c.what;
        // Without this, the file kept in one case would still exist in the next and spoil its
        // check.
        std::filesystem::remove(TranscriptStore::mistimedURL(recording));
    }
    // Engine output written as it came (not a stored document) is not taken for ours either.
    std::filesystem::remove(backup);
    // These times also end 0.7 s after the movie, and the backup is gone, so the form of the file
    // is what saves it.
    writeSideFile(R"({"segments":[{"startMs":0,"endMs":1500,"text":"Hello world."}]})");
    EXPECT_FALSE(store.hasMistimedTranscript(recording));
    EXPECT_TRUE(store.transcript(recording).has_value());

    // The one kept aside is the side file byte for byte, and its id is what the replacement records.
    const TranscriptDocument made = sampleDocument(recording);
    store.save(made, recording);
    const std::string bytes = readFile(TranscriptStore::transcriptURL(recording));
    EXPECT_EQ(store.keepMistimedTranscript(recording), made.id);
    EXPECT_EQ(readFile(TranscriptStore::mistimedURL(recording)), bytes);
    // Keeping aside is a copy, not a move: the side file stays in place until something replaces
    // it.
    EXPECT_EQ(readFile(TranscriptStore::transcriptURL(recording)), bytes);
}
