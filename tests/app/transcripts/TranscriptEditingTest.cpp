/*
 * Checks how new text for a row of a transcript gets its times, and how an edit reaches disk and
 * is undone. The first tests call the timing function on segments in memory and compare the result
 * as short strings. The others go through a store in a temporary folder: an edit finds its row,
 * saves the new transcript and, the first time, keeps the old file as a backup that a restore uses
 * up. Edits change the segment indexes, so a row has to be looked up afresh after each one.
 */
#include "app/core/NotificationCenter.h"
#include "app/transcripts/TranscriptEditing.h"
#include "app/transcripts/TranscriptStore.h"
#include "platform/foundation/AtomicFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;
using TranscriptEditing::SegmentRange;

namespace {
using Segments = std::vector<TranscriptSegmentRecord>;

TranscriptSegmentRecord seg(std::int64_t start, std::int64_t end, std::string text,
                            std::vector<TranscriptWordRecord> words = {}) {
    return {.startMs = start, .endMs = end, .text = std::move(text), .words = std::move(words)};
}

// 'start-end text' for each segment, so a table row reads like the expected timing.
std::vector<std::string> timings(const Segments& segments) {
    std::vector<std::string> out;
    for (const auto& s : segments) out.push_back(std::to_string(s.startMs) + "-" + std::to_string(s.endMs) + " " + s.text);
    return out;
}

// Neither segment has word times, so their words share the segment evenly: 0-500 and 500-1000 in
// the first, steps of 500 from 1000 in the second.
const Segments greeting{seg(0, 1000, "Hello world."), seg(1000, 2500, "How are you?")};
} // namespace

// Words of the new text are matched in order against the old ones, ignoring case and surrounding
// punctuation. A match keeps its old times; unmatched words divide the space between their matched
// neighbours, or 1 ms if there is none.
TEST(TranscriptEditingApply, MatchedWordsKeepTheirTimesAndNewOnesShareTheGap) {
    struct Case {
        const char* name;
        Segments segments;
        // First and last segment index, both included: {0, 0} is one segment and {0, 1} is two. A
        // range outside the list leaves the segments unchanged.
        SegmentRange range;
        const char* text;
        std::vector<std::string> expected;
    };
    // Shares are cut to whole milliseconds: three words over 400 ms end at 133, 266 and 400, and
    // three words in a 1 ms gap get 0, 0 and 1 ms. Segments inside the range are split into one
    // per word, while those outside stay whole. Removing a row does not close the hole it leaves
    // in time. In the last case "cafe" lacks the accent and so is a new word with 1 ms; the
    // accented one after it takes the old times.
    const Case cases[] = {
        {"inserted word gets 1 ms at the previous end", greeting, {0, 1}, "Hello there world. How are you?",
         {"0-500 Hello", "500-501 there", "500-1000 world.", "1000-1500 How", "1500-2000 are", "2000-2500 you?"}},
        {"changed word fills the gap", greeting, {0, 1}, "Hello planet. How are you?",
         {"0-500 Hello", "500-1000 planet.", "1000-1500 How", "1500-2000 are", "2000-2500 you?"}},
        {"case and end punctuation keep the times", greeting, {0, 0}, "HELLO, \"World\"",
         {"0-500 HELLO,", "500-1000 \"World\"", "1000-2500 How are you?"}},
        {"three words in a 1 ms gap", greeting, {0, 0}, "Hello a b c world.",
         {"0-500 Hello", "500-500 a", "500-500 b", "500-501 c", "500-1000 world.", "1000-2500 How are you?"}},
        {"before the first match from the window start", {seg(100, 500, "b c")}, {0, 0}, "x y c",
         {"100-200 x", "200-300 y", "300-500 c"}},
        {"after the last match up to the window end", {seg(100, 500, "b c")}, {0, 0}, "b p q",
         {"100-300 b", "300-400 p", "400-500 q"}},
        {"a repeated word matches once", {seg(0, 400, "go home")}, {0, 0}, "go go home",
         {"0-200 go", "200-201 go", "200-400 home"}},
        {"punctuation alone is never matched", {seg(0, 400, "wait - now")}, {0, 0}, "wait - now …",
         {"0-133 wait", "133-266 -", "266-400 now", "400-401 …"}},
        {"words of a segment give the times", {seg(0, 900, "ab cd", {{.startMs = 100, .endMs = 200, .text = "ab"},
                                                                     {.startMs = 700, .endMs = 650, .text = "cd"}})},
         {0, 0}, "ab new cd", {"100-200 ab", "200-700 new", "700-700 cd"}},
        {"one word keeps its segment's times", {seg(40, 90, " solo "), seg(90, 95, "next")}, {0, 0}, "Solo!",
         {"40-90 Solo!", "90-95 next"}},
        {"empty text removes the row only", {seg(0, 5, "a."), seg(5, 9, "b"), seg(9, 12, "c.")}, {1, 1}, " \n",
         {"0-5 a.", "9-12 c."}},
        {"upper index past the end", greeting, {0, 2}, "x", {"0-1000 Hello world.", "1000-2500 How are you?"}},
        {"negative lower index", greeting, {-1, 0}, "x", {"0-1000 Hello world.", "1000-2500 How are you?"}},
        {"letters beyond ASCII match without case, marks included",
         {seg(0, 300, "Ça va, cafe\u0301.")}, {0, 0}, "ça VA cafe CAFE\u0301",
         {"0-100 ça", "100-200 VA", "200-201 cafe", "200-300 CAFE\u0301"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timings(TranscriptEditing::applyingEdit(c.segments, c.range, c.text)), c.expected) << c.name;
}

TEST(TranscriptEditingApply, TimesAtTheEdgesOfSixtyFourBitsDoNotOverflow) {
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    // The width of this segment is twice the largest 64-bit value, so a plain signed subtraction
    // of start from end would overflow.
    const Segments edge{seg(-top, top, "a b c")};
    const auto result = TranscriptEditing::applyingEdit(edge, {0, 0}, "a x c");
    ASSERT_EQ(result.size(), 3u);
    // Only the order of the times is checked here; the exact split of so wide a span is left open.
    for (const auto& s : result) EXPECT_LE(s.startMs, s.endMs) << s.text;
    EXPECT_EQ(result.back().endMs, top);
}

namespace {
// Members are initialised in the order they are declared, and later ones use earlier ones: the
// store needs the center, the recording needs the folder, and both side paths need the recording.
// Keep that order.
struct TranscriptEditFlow : ::testing::Test {
    TemporaryFolder folder{"brimlark-edits"};
    NotificationCenter center;
    TranscriptStore store{center};
    std::string recording = brimlark::testing::standInFile(folder / "take.mp4");
    std::filesystem::path sideFile = TranscriptStore::transcriptURL(recording);
    std::filesystem::path backup = TranscriptEditing::originalURL(recording);

    void SetUp() override {
        // Three segments of one sentence each give three rows, so at the start row and segment
        // numbers agree.
        auto document = TranscriptDocument::fromProviderJSON(
            R"({"text":"Hello world. How are you? Fine.","segments":[
                {"startMs":0,"endMs":1000,"text":"Hello world."},
                {"startMs":1000,"endMs":2500,"text":"How are you?"},
                {"startMs":2500,"endMs":3000,"text":"Fine."}]})",
            recording, TranscriptSource::ai, "cloud", "m", "en_US");
        store.save(document, recording);
    }
    // Works the rows out from what is stored at the time of the call, so the result fits the
    // transcript after earlier edits. A transcript must be stored, and at() throws for an index
    // past the last row.
    TranscriptGrouping::SentenceSpan row(std::size_t index) {
        return TranscriptEditing::rows(store.transcript(recording)->segments).at(index);
    }
};
} // namespace

TEST_F(TranscriptEditFlow, FirstEditKeepsTheOriginalLaterEditsLeaveItAndRestoreBringsItBack) {
    // Only the last extension is replaced; the dot within "a.b" stays.
    EXPECT_EQ(TranscriptEditing::originalURL("/v/a.b.mp4"), "/v/a.b.transcript.original.json");
    // Both forms are kept: the bytes to compare with the backup, and the document to compare after
    // the restore.
    const std::string transcribed = readFile(sideFile);
    const auto before = store.transcript(recording);

    const auto first = TranscriptEditing::editRow(store, recording, row(0), "Hello there world.");
    ASSERT_TRUE(first);
    // The result tells where the new segments sit: one segment was replaced by three, starting at
    // index 0.
    EXPECT_EQ(first->firstIndex, 0u);
    EXPECT_EQ(first->count, 3u);
    EXPECT_EQ(readFile(backup), transcribed);
    const auto edited = store.transcript(recording);
    EXPECT_EQ(edited->segments, first->document.segments);
    EXPECT_EQ(edited->text, "Hello there world. How are you? Fine.");
    // An edit changes the text and timing but keeps the transcript's source and id.
    EXPECT_EQ(edited->source, TranscriptSource::ai);
    EXPECT_EQ(edited->id, before->id);
    EXPECT_EQ(timings(edited->segments),
              (std::vector<std::string>{"0-500 Hello", "500-501 there", "500-1000 world.", "1000-2500 How are you?",
                                        "2500-3000 Fine."}));

    // A second edit (of the row that now starts at 1000) takes no new backup.
    ASSERT_TRUE(TranscriptEditing::editRow(store, recording, row(1), ""));
    // The backup still holds the state before the first edit, not the one between the two edits.
    EXPECT_EQ(readFile(backup), transcribed);
    EXPECT_EQ(store.transcript(recording)->text, "Hello there world. Fine.");

    ASSERT_TRUE(TranscriptEditing::restoreOriginal(store, recording));
    // The whole document is compared, so the dates and id return along with the text.
    EXPECT_EQ(*store.transcript(recording), *before);
    EXPECT_FALSE(std::filesystem::exists(backup));
    // The restore used up the backup, so a second one has nothing to work from and reports false.
    // Clearing a backup that does not exist throws instead.
    EXPECT_FALSE(TranscriptEditing::restoreOriginal(store, recording));
    EXPECT_THROW(TranscriptEditing::clearOriginal(recording), Error);
}

TEST_F(TranscriptEditFlow, ARowIsFoundByItsIndexesAndStartOrNothingIsWritten) {
    const std::string transcribed = readFile(sideFile);
    auto stale = row(1);
    stale.lastIndex += 1;  // same start, other extent
    EXPECT_FALSE(TranscriptEditing::editRow(store, recording, stale, "x"));
    // This time the indexes are right and only the start is off, by 1 ms: both must agree with the
    // stored row.
    stale = row(1);
    stale.startMs = 999;
    EXPECT_FALSE(TranscriptEditing::editRow(store, recording, stale, "x"));
    // The row is valid for the fixture's recording, but this other path has no transcript.
    EXPECT_FALSE(TranscriptEditing::editRow(store, (folder / "other.mp4").string(), row(0), "x"));
    EXPECT_EQ(readFile(sideFile), transcribed);
    // No backup either: a row that is not found stops the edit before the original is copied.
    EXPECT_FALSE(std::filesystem::exists(backup));
}

TEST_F(TranscriptEditFlow, ABackupThatIsOnlyEngineOutputCannotBeRestored) {
    // This would pass the tolerant conversion of provider output, but it lacks the id, dates and
    // other fields that a saved transcript must have.
    writeFileAtomically(backup, R"({"text":"raw engine output","segments":[]})");
    const std::string current = readFile(sideFile);
    EXPECT_FALSE(TranscriptEditing::restoreOriginal(store, recording));
    // A refused restore leaves both files in place, so neither the current transcript nor the
    // backup is lost.
    EXPECT_EQ(readFile(sideFile), current);
    EXPECT_TRUE(std::filesystem::exists(backup));
}
