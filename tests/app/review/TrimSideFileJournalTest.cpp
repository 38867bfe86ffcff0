// The note a trim leaves for its side files, as a window opened afterwards acts on it: only a note a
// trim of this recording could have written moves anything (its ranges held to the movie, made at
// run time by ffmpeg); any other is set aside and every side file stays as it is.

#include "app/core/NotificationCenter.h"
#include "app/core/SharedUtilities.h"
#include "app/review/TrimSideFileJournal.h"
#include "app/review/TrimSideFiles.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/TranscriptStore.h"
#include "platform/foundation/AtomicFile.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace brimlark;
using json::Json;

namespace {

// Reads the identity as it stands at the call, so call it after the last write to the file: a
// later write can change the size, the time or the inode, and the note would no longer fit. A file
// that cannot be identified makes value() throw and fails the test.
Json identityJson(const std::filesystem::path& file) {
    const FileIdentity identity = fileIdentity(file).value();
    return {{"device", identity.device}, {"inode", identity.inode}, {"size", identity.size},
            {"modifiedNanoseconds", identity.modifiedNanoseconds}};
}

// Members are built in the order they are declared, and later ones use earlier ones: the store
// needs the center, the recording's path needs the folder, and both side file paths come from the
// recording's path. Keep that order when adding fields.
struct TrimSideFileJournalTest : ::testing::Test {
    brimlark::testing::TemporaryFolder folder{"brimlark-trim-journal"};
    NotificationCenter center;
    TranscriptStore transcripts{center};
    const std::string path = (folder / "Demo.mp4").string();
    const std::filesystem::path transcript = TranscriptStore::transcriptURL(path);
    const std::filesystem::path captions = CaptionTrackStore::captionURL(path);
    // Named as the transcript of a second recording in the same folder, so a note that points here
    // names a real, well-formed transcript that is not this recording's own.
    const std::filesystem::path other = folder / "Other.transcript.json";

    void SetUp() override {
        // The cut of [0, 1] and [3, 6] of a 6 s recording: 4 s.
        brimlark::testing::makeTestMovie(path, {.seconds = 4, .width = 160, .height = 120});
        // The segment times are still those of the 6 s recording, as they are before the side
        // files follow the cut. The segment at 500 ms lies in the first kept range and the one at
        // 4000 ms in the second, so only the later one has to move.
        writeFileAtomically(transcript, R"({"id":"T","recordingId":"Demo.mp4","source":"on_device","engine":"",)"
                                        R"("provider":"","model":"","locale":"en_US","language":"","text":"a b",)"
                                        R"("segments":[{"startMs":500,"endMs":900,"text":"a","words":[]},)"
                                        R"({"startMs":4000,"endMs":5000,"text":"b","words":[]}],)"
                                        R"("createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-02T03:04:05Z"})");
        CaptionTrack track;
        track.id = "C0FFEE00-0000-4000-8000-000000000001";
        track.recordingId = path;
        // The same passage as the transcript's second segment, but in seconds where the transcript
        // counts milliseconds. The word carries times of its own beside the segment's.
        track.segments = {{.startTime = 4.0, .endTime = 5.0, .text = "b",
                           .words = {{.text = "b", .startTime = 4.0, .endTime = 5.0}}}};
        CaptionTrackStore::shared().save(track, path);
        // Copied only after the transcript is written. With equal contents, the two files differ
        // for the journal by path and identity alone.
        writeFileAtomically(other, readFile(transcript));
    }

    // The note a trim keeping [0, 1] and [3, 6] of the 6 s recording writes.
    Json note() const {
        // The ranges keep 1 s and 3 s, which add up to the 4 s of the movie made in SetUp. The
        // identities are read on each call, so the note describes the files as they are at that
        // moment and must be built after they are written.
        return {{"kept", Json::array({Json::array({0, 1}), Json::array({3, 6})})},
                {"recordingSeconds", 6},
                {"cut", identityJson(path)},
                {"sideFiles", Json::array({
                                  {{"kind", "captions"}, {"path", captions.string()}, {"before", identityJson(captions)}},
                                  {{"kind", "transcript"}, {"path", transcript.string()}, {"before", identityJson(transcript)}},
                              })}};
    }

    // Finds the notes by the start of their names. Directory order is unspecified, so a caller may
    // index the result only when it holds a single entry.
    std::vector<std::filesystem::path> setAside() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with(".Demo.mp4.trim.json.invalid-")) found.push_back(entry.path());
        return found;
    }

    // Builds a new TrimSideFiles for each call, so nothing it might hold carries over from one
    // round to the next; what a round finds comes from the folder and the two stores.
    void finish() {
        Capture capture;
        capture.kind = CaptureKind::recording;
        capture.path = path;
        brimlark::TrimSideFiles{transcripts, CaptionTrackStore::shared(), {}}.finishInterrupted(capture);
    }
};

TEST_F(TrimSideFileJournalTest, ANoteNoTrimOfThisRecordingWroteIsSetAsideAndMovesNothing) {
    // 2 << 20 is 2,097,152 bytes, which alone takes the note past the limit while the rest of it
    // stays valid.
    const std::string bigPadding((std::size_t{2} << 20), 'x');
    // Each change starts from a valid note and spoils one aspect of it, so a row that moves
    // something points at the one check that let it through. The text names the row in a failure.
    const std::pair<const char*, std::function<void(Json&)>> refused[] = {
        {"ranges without end", [](Json& n) { n["kept"] = Json::array({Json::array({-1e308, 1e308})}); }},
        {"a range before the recording", [](Json& n) { n["kept"][0][0] = -1; }},
        {"a range past its end", [](Json& n) { n["kept"][1][1] = 7; }},
        {"ranges out of order", [](Json& n) { n["kept"] = Json::array({Json::array({3, 6}), Json::array({0, 1})}); }},
        {"overlapping ranges", [](Json& n) { n["kept"] = Json::array({Json::array({0, 4}), Json::array({3, 6})}); }},
        {"an empty range", [](Json& n) { n["kept"] = Json::array({Json::array({2, 2})}); }},
        {"nothing kept", [](Json& n) { n["kept"] = Json::array(); }},
        {"no length", [](Json& n) { n.erase("recordingSeconds"); }},
        {"a length of nothing", [](Json& n) { n["recordingSeconds"] = 0; }},
        {"ranges of a recording without end",
         [](Json& n) {
             // The range [3, 1e300] is still in order and inside a length of 1e308, so order and
             // bounds alone cannot refuse this note.
             n["recordingSeconds"] = 1e308;
             n["kept"][1][1] = 1e300;
         }},
        {"ranges the movie was not cut to",
         [](Json& n) {
             // Here the ranges [0, 1] and [3, 16] are in order and inside 20 s, but they keep 14 s
             // while the movie lasts 4 s. Only the movie itself can show that the note is wrong.
             n["recordingSeconds"] = 20;
             n["kept"][1][1] = 16;
         }},
        {"another recording's transcript",
         [this](Json& n) {
             // The identity is the right one for the file named, which leaves the path as the only
             // reason to refuse.
             n["sideFiles"][1]["path"] = other.string();
             n["sideFiles"][1]["before"] = identityJson(other);
         }},
        {"a side file twice", [](Json& n) { n["sideFiles"][0] = n["sideFiles"][1]; }},
        {"past the size limit", [&](Json& n) { n["padding"] = bigPadding; }},
    };
    // Read once before the loop, so that every round is compared with the untouched files and not
    // with what an earlier round left.
    const std::string transcriptBefore = readFile(transcript), captionsBefore = readFile(captions),
                      otherBefore = readFile(other);
    for (const auto& [what, change] : refused) {
        Json written = note();
        change(written);
        writeFileAtomically(TrimSideFileJournal::path(path), written.dump());
        finish();
        EXPECT_EQ(readFile(transcript), transcriptBefore) << what;
        EXPECT_EQ(readFile(captions), captionsBefore) << what;
        EXPECT_EQ(readFile(other), otherBefore) << what;
        EXPECT_FALSE(std::filesystem::exists(TrimSideFileJournal::path(path))) << what;
        const auto aside = setAside();
        // An assertion that stops the test, because the lines below index the first entry.
        ASSERT_EQ(aside.size(), 1u) << what;
        // The refused note must survive whole. The explicit limit of 4 MiB leaves room for the
        // padded one of a little over 2 MiB.
        EXPECT_EQ(readFile(aside[0], std::size_t{4} << 20), written.dump()) << what;
        // Without this the next round would find two notes set aside and fail its count.
        std::filesystem::remove(aside[0]);
    }

    // The note as a trim writes it moves both onto the cut: what lay at 4 s lies at 2 s.
    writeFileAtomically(TrimSideFileJournal::path(path), note().dump());
    // The unchanged note is accepted with the same files, which shows that the refusals above came
    // from the changes and not from the setup.
    finish();
    EXPECT_TRUE(setAside().empty());
    EXPECT_FALSE(std::filesystem::exists(TrimSideFileJournal::path(path)));
    ASSERT_EQ(transcripts.storedDocument(path)->segments.size(), 2u);
    // The first range contributes 1000 ms, and 4000 ms lies 1000 ms into the range that starts at
    // 3000 ms, which gives 2000 ms.
    EXPECT_EQ(transcripts.storedDocument(path)->segments[1].startMs, 2000);
    EXPECT_DOUBLE_EQ(CaptionTrackStore::shared().track(path)->segments.at(0).startTime, 2.0);
}

TEST_F(TrimSideFileJournalTest, ABadNoteIsSetAsideBesideEarlierOnesNeverOverThem) {
    // The clock is held at one instant, so the names taken below are the ones the set-aside will
    // meet however long writing them takes. Earlier notes set aside fill the first 120 of them,
    // numbered far past the few a folder usually holds; each must stay as it was.
    const auto now = std::chrono::system_clock::now();
    setSetAsideClockForTesting([now] { return now; });
    // A destructor restores the clock even when an ASSERT leaves the test early; otherwise later
    // tests in this process would run with the clock held.
    struct RestoreClock {
        ~RestoreClock() { setSetAsideClockForTesting({}); }
    } restore;
    std::vector<std::filesystem::path> earlier;
    const std::string stem =
        TrimSideFileJournal::path(path).string() + ".invalid-" + DateFormatter::brimlarkFileName(now);
    for (int n = 1; n <= 120; ++n) {
        // The first name has no number, the second ends in -2 and the last in -120. Each file
        // holds its own name, so an overwritten or swapped one shows up below.
        earlier.push_back(n == 1 ? stem : stem + "-" + std::to_string(n));
        writeFileAtomically(earlier.back(), "earlier " + earlier.back().filename().string());
    }
    const std::string bad = "not a note";
    writeFileAtomically(TrimSideFileJournal::path(path), bad);
    finish();

    EXPECT_FALSE(std::filesystem::exists(TrimSideFileJournal::path(path)));
    for (const auto& file : earlier) ASSERT_EQ(readFile(file), "earlier " + file.filename().string());
    const auto aside = setAside();
    ASSERT_EQ(aside.size(), earlier.size() + 1);
    // Looked up by content, since the directory may list the 121 files in any order.
    const auto kept = std::find_if(aside.begin(), aside.end(), [&](const auto& file) { return readFile(file) == bad; });
    ASSERT_NE(kept, aside.end());
    // With the bare name and -2 to -120 taken, -121 is the first free one.
    EXPECT_TRUE(kept->filename().string().ends_with("-121")) << kept->filename();
}

} // namespace
