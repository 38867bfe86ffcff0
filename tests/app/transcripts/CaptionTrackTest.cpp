// The caption records, their side file and the words a caption shows.
#include "app/transcripts/CaptionTrackStore.h"
#include "platform/foundation/AtomicFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {

Date at(std::int64_t secondsSince1970) { return Date(std::chrono::seconds(secondsSince1970)); }

// The display mode and font scale stay unset on purpose of the coding tests, which expect both
// keys to be missing from the text. Recording is a parameter so that the store tests can name a
// file in their own folder.
CaptionTrack sampleTrack(const std::string& recording) {
    CaptionTrack track;
    track.id = "2F1D0C1E-8E59-4E1B-9A35-5B1B4E4F3A10";
    track.recordingId = recording;
    track.enabled = true;
    track.stylePreset = CaptionStylePreset::punchy;
    track.language = "en_US";
    // The caption ends at 1.75 although its last word ends at 1.2: a caption may stay up longer
    // than its words, and the stored form has to keep both ends apart.
    track.segments = {{.startTime = 0.25,
                       .endTime = 1.75,
                       .text = "Amazing demo",
                       .words = {{"Amazing", 0.25, 0.9, 0.8}, {"demo", 0.9, 1.2, 0.5}},
                       .emphasizedWords = {"amazing"},
                       .position = CaptionPosition::centerLower,
                       .animationType = CaptionAnimationType::punchScale}};
    track.createdAt = at(1740824430);  // 2025-03-01T10:20:30Z
    // One minute after the creation date, so the text "10:20:30Z" occurs once in the file and a
    // replacement of it touches createdAt alone.
    track.updatedAt = at(1740824490);
    return track;
}

// A stored track's text with one piece replaced.
std::string sampleText(const std::string& from = "", const std::string& to = "") {
    // The text comes from the real encoder, so the pieces to replace must match its spacing and
    // line breaks exactly. Without arguments the text is returned unchanged.
    std::string text = json::dumpPretty(json::encodeValue(sampleTrack("/v/clip.mp4")));
    if (!from.empty()) {
        // Only the first match is replaced. Since keys are sorted, "startTime": 0.25 first occurs
        // in the segment itself and not in its first word, whose entry has the same value.
        const auto at = text.find(from);
        // If the piece is not found, this records which one it was; the replace that follows then
        // throws std::out_of_range, because npos lies past the end of the text.
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    return text;
}

} // namespace

TEST(CaptionEnumerations, RawTextsAreExactAndCaseSensitive) {
    // Nothing is trimmed or folded before the comparison: a capital letter, a trailing blank or an
    // empty text gives no preset instead of a near match or a default.
    const std::pair<const char*, std::optional<CaptionStylePreset>> presets[] = {
        {"clean", CaptionStylePreset::clean},   {"social", CaptionStylePreset::social},
        {"punchy", CaptionStylePreset::punchy}, {"elegant", CaptionStylePreset::elegant},
        {"boxed", CaptionStylePreset::boxed},   {"Punchy", std::nullopt},
        {"punchy ", std::nullopt},              {"", std::nullopt}};
    for (const auto& [text, preset] : presets)
        EXPECT_EQ(captionFromRawValue<CaptionStylePreset>(text), preset) << text;
    // The stored text is the enumerator's own spelling, so renaming one here would change what
    // existing files have to contain.
    EXPECT_EQ(captionRawValue(CaptionAnimationType::kineticWord), "kineticWord");
    EXPECT_EQ(captionRawValue(CaptionPosition::lowerThirdRaised), "lowerThirdRaised");
    EXPECT_EQ(captionFromRawValue<CaptionDisplayMode>("karaoke"), CaptionDisplayMode::karaoke);
    EXPECT_EQ(captionFromRawValue<CaptionAnimationType>("fade"), CaptionAnimationType::fade);
    EXPECT_EQ(captionFromRawValue<CaptionPosition>("lowerthird"), std::nullopt);
    // The listed order is the index of the per-template tables.
    EXPECT_EQ(kCaptionStylePresets[2], CaptionStylePreset::punchy);
    EXPECT_EQ(kCaptionDisplayModes[1], CaptionDisplayMode::wordByWord);
}

TEST(CaptionTrackStorePaths, SideFilesSitBesideTheRecordingUnderItsStem) {
    // Only the last extension is replaced: "take.final.mp4" keeps "take.final". A name without an
    // extension just gains the suffix. The paths are computed from the text alone, so none of
    // these files has to exist.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/v/clip.mp4", "/v/clip.captions.json", "/v/clip.transcript.json"},
        {"/v/take.final.mp4", "/v/take.final.captions.json", "/v/take.final.transcript.json"},
        {"/v/noextension", "/v/noextension.captions.json", "/v/noextension.transcript.json"},
    };
    for (const auto& [recording, captions, transcript] : cases) {
        EXPECT_EQ(CaptionTrackStore::captionURL(recording).string(), captions);
        EXPECT_EQ(CaptionTrackStore::transcriptURL(recording).string(), transcript);
    }
}

TEST(CaptionTrackCoding, KeysAreSortedDatesWholeUtcSecondsAndAbsentOptionalsLeftOut) {
    // Written out in full instead of being built by the encoder, so that a change of key order,
    // indentation, number format or date format shows up as a difference. Files already on disk
    // depend on the same form.
    const std::string expected = R"({
  "createdAt": "2025-03-01T10:20:30Z",
  "enabled": true,
  "id": "2F1D0C1E-8E59-4E1B-9A35-5B1B4E4F3A10",
  "language": "en_US",
  "recordingId": "/v/clip.mp4",
  "segments": [
    {
      "animationType": "punchScale",
      "emphasizedWords": [
        "amazing"
      ],
      "endTime": 1.75,
      "position": "centerLower",
      "startTime": 0.25,
      "text": "Amazing demo",
      "words": [
        {
          "confidence": 0.8,
          "endTime": 0.9,
          "startTime": 0.25,
          "text": "Amazing"
        },
        {
          "confidence": 0.5,
          "endTime": 1.2,
          "startTime": 0.9,
          "text": "demo"
        }
      ]
    }
  ],
  "stylePreset": "punchy",
  "updatedAt": "2025-03-01T10:21:30Z"
})";
    EXPECT_EQ(sampleText(), expected);
    // Reads the literal and not the encoder's output, so reading is tested on its own and a
    // mistake shared by both directions cannot cancel out.
    const auto read = json::parse<CaptionTrack>(expected);
    EXPECT_EQ(read, sampleTrack("/v/clip.mp4"));
    EXPECT_FALSE(read.displayMode);
    EXPECT_FALSE(read.fontScale);

    auto styled = sampleTrack("/v/clip.mp4");
    styled.displayMode = CaptionDisplayMode::wordByWord;
    styled.fontScale = 1.35;
    const std::string text = json::dumpPretty(json::encodeValue(styled));
    // The positions are compared because optional keys must take their sorted place among the
    // others when they are set, not be appended at the end.
    EXPECT_LT(text.find("\"displayMode\": \"wordByWord\""), text.find("\"enabled\""));
    EXPECT_LT(text.find("\"fontScale\": 1.35"), text.find("\"id\""));
    EXPECT_EQ(json::parse<CaptionTrack>(text), styled);
}

// The rows change one piece of valid text at a time, so a refusal can only come from that piece.
// Missing required keys, wrong types and unknown enumeration texts fail the whole track. Two
// things are tolerated: null for an optional key, which counts as absent, and a key the reader
// does not know. Rows that add a key do so by putting it in front of "enabled".
TEST(CaptionTrackCoding, ReadingIsStrict) {
    // Each row: one change to a valid file, and whether it still reads.
    const std::tuple<const char*, std::string, std::string, bool> cases[] = {
        {"capitalised preset", "\"punchy\"", "\"Punchy\"", false},
        {"unknown preset", "\"punchy\"", "\"bold\"", false},
        {"unknown position", "\"centerLower\"", "\"top\"", false},
        {"fractional date", "10:20:30Z", "10:20:30.5Z", false},
        {"offset date", "10:20:30Z", "12:20:30+02:00", true},
        {"date not a date", "2025-03-01T10:20:30Z", "yesterday", false},
        {"segment without emphasis", "\"emphasizedWords\": [\n        \"amazing\"\n      ],", "", false},
        {"word without confidence", "\"confidence\": 0.5,", "", false},
        {"track without language", "\"language\": \"en_US\",", "", false},
        {"enabled as text", "\"enabled\": true", "\"enabled\": \"true\"", false},
        {"time as text", "\"startTime\": 0.25,", "\"startTime\": \"0.25\",", false},
        {"null display mode", "\"enabled\"", "\"displayMode\": null, \"enabled\"", true},
        {"unknown display mode", "\"enabled\"", "\"displayMode\": \"Karaoke\", \"enabled\"", false},
        {"font scale as text", "\"enabled\"", "\"fontScale\": \"big\", \"enabled\"", false},
        {"unknown key", "\"enabled\"", "\"extra\": [1], \"enabled\"", true},
    };
    for (const auto& [name, from, to, reads] : cases)
        EXPECT_EQ(json::tryParse<CaptionTrack>(sampleText(from, to)).has_value(), reads) << name;
    // Being readable is not enough for a date with an offset: 12:20:30 at +02:00 must be converted
    // to the same instant as 10:20:30Z, not stored as 12:20:30.
    const auto offset = json::tryParse<CaptionTrack>(sampleText("10:20:30Z", "12:20:30+02:00"));
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->createdAt, at(1740824430));
}

TEST(CaptionSegmentWords, DisplayWordsAreTheStoredOnesOnlyWhenTheyMatchTheText) {
    const std::vector<CaptionWord> three = {{"one", 1, 1.2, 0.9}, {"two", 1.2, 1.5, 0.9}, {"three", 1.5, 2, 0.9}};
    CaptionSegment segment{.startTime = 1, .endTime = 2, .text = "one two three", .words = three};
    EXPECT_EQ(segment.displayWords(), three);

    // Two stored words no longer match the three in the text, so the stored times are given up
    // altogether. The text is shared evenly over the caption's one second with a confidence of 1.
    // The comparison is exact, hence the thirds written as expressions.
    segment.words.pop_back();
    const std::vector<CaptionWord> spread = {
        {"one", 1, 1 + 1.0 / 3, 1}, {"two", 1 + 1.0 / 3, 1 + 2.0 / 3, 1}, {"three", 1 + 2.0 / 3, 2, 1}};
    EXPECT_EQ(segment.displayWords(), spread);

    // The blank alone separates; other white space stays inside a token.
    const CaptionSegment still{.startTime = 2, .endTime = 2, .text = " a  b "};
    // A caption of no length still gives each word a span of its own, here 0.04 s, so that no two
    // words start together. The double blank in the text yields no empty word.
    const std::vector<CaptionWord> tiny = {{"a", 2, 2.04, 1}, {"b", 2.04, 2.08, 1}};
    EXPECT_EQ(still.displayWords(), tiny);
    const CaptionSegment tabbed{.startTime = 0, .endTime = 1, .text = "a\tb"};
    ASSERT_EQ(tabbed.displayWords().size(), 1u);
    EXPECT_EQ(tabbed.displayWords()[0].text, "a\tb");
    // The text decides: it holds no word, so the stored "x" is not shown either.
    const CaptionSegment blank{.startTime = 0, .endTime = 1, .text = "  ", .words = {{"x", 0, 1, 1}}};
    EXPECT_TRUE(blank.displayWords().empty());
}

TEST(CaptionSegmentWords, TheCurrentWordStaysThroughPausesAndAfterTheLast) {
    // The gap from 1 to 2 lets the cases tell a pause from a word: 1.5 still belongs to "a", while
    // 2.0 already belongs to "b" because a start is inclusive. Before the first start there is no
    // current word.
    const std::vector<CaptionWord> words = {{"a", 0, 1, 1}, {"b", 2, 3, 1}};
    const std::pair<double, std::optional<std::size_t>> cases[] = {
        {0.5, 0}, {1.5, 0}, {1.0, 0}, {2.0, 1}, {5.0, 1}, {-0.1, std::nullopt}};
    for (const auto& [time, index] : cases) EXPECT_EQ(CaptionSegment::activeWordIndex(time, words), index) << time;
    EXPECT_EQ(CaptionSegment::activeWordIndex(1, {}), std::nullopt);
    // Overlapping words: the first in list order that contains the time.
    EXPECT_EQ(CaptionSegment::activeWordIndex(1.5, {{"x", 1, 3, 1}, {"y", 1.2, 2, 1}}), 0u);
}

// Members are initialized in the order they are declared, and each path is built from the one
// before it, so folder must stay ahead of recording and recording ahead of file. Each test gets a
// new fixture and with it an empty folder.
struct CaptionTrackStoreFile : ::testing::Test {
    TemporaryFolder folder{"brimlark-captions"};
    CaptionTrackStore store;
    std::string recording = (folder / "take.mp4").string();
    std::filesystem::path file = CaptionTrackStore::captionURL(recording);
};

TEST_F(CaptionTrackStoreFile, SavesByteIdenticallyAndReadsBackWhatItWrote) {
    // No side file exists yet, which reads as no track and is not an error.
    EXPECT_FALSE(store.track(recording));
    const auto track = sampleTrack(recording);
    EXPECT_EQ(store.save(track, recording), file);
    const std::string first = readFile(file);
    EXPECT_EQ(first.back(), '\n');
    EXPECT_EQ(store.track(recording), track);
    // Writing back what was read must not change a byte; this also shows that saving leaves
    // updatedAt as the caller set it.
    store.save(*store.track(recording), recording);
    EXPECT_EQ(readFile(file), first);
    // The caption file is the only entry, so no temporary file is left behind by either save.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"take.captions.json"}));
}

TEST_F(CaptionTrackStoreFile, AnUndecodableFileReadsAsNoneAndIsSetAsideBeforeASave) {
    // One capital letter makes the file valid JSON that is still not a valid track, the kind of
    // file that a plain syntax check would let through.
    writeFileAtomically(file, sampleText("\"punchy\"", "\"Punchy\""));
    EXPECT_FALSE(store.track(recording));
    EXPECT_EQ(folder.entries().size(), 1u);  // reading moves nothing

    // Saving over a file that cannot be decoded first moves it to a new name, so its content stays
    // available to the user; the new track then takes the usual name.
    store.save(sampleTrack(recording), recording);
    EXPECT_TRUE(store.track(recording));
    const auto names = folder.entries();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "take.captions.json");
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the rest of the name open.
    EXPECT_EQ(names[1].rfind("take.captions.json.invalid-", 0), 0u) << names[1];
    EXPECT_NE(readFile(folder / names[1]).find("\"Punchy\""), std::string::npos);
}

TEST_F(CaptionTrackStoreFile, AFailedSaveThrowsAndLeavesWhatWasThere) {
    store.save(sampleTrack(recording), recording);
    const std::string before = readFile(file);
    auto unencodable = sampleTrack(recording);
    // JSON cannot express NaN, so encoding has to fail, and it has to do so before the existing
    // file is touched, as the next lines check.
    unencodable.segments[0].words[0].endTime = NAN;
    EXPECT_THROW(store.save(unencodable, recording), Error);
    EXPECT_EQ(readFile(file), before);

    // The folder "gone" is never created. The store reports this as an error and does not make the
    // folder itself.
    const std::string missingFolder = (folder / "gone" / "take.mp4").string();
    EXPECT_THROW(store.save(sampleTrack(missingFolder), missingFolder), Error);

    if (::geteuid() != 0) {  // root writes anywhere
        ::chmod(folder.path().c_str(), 0555);
        // Without write permission on the folder no entry can be created or renamed, although the
        // file's own mode is unchanged, so a save that overwrote it in place would not throw.
        // EXPECT lets the test go on to restore the permissions, which the folder needs to be
        // cleaned up.
        EXPECT_THROW(store.save(sampleTrack(recording), recording), Error);
        ::chmod(folder.path().c_str(), 0755);
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"take.captions.json"}));
    EXPECT_EQ(readFile(file), before);
}

TEST_F(CaptionTrackStoreFile, ALinkIsReplacedNeverWrittenThrough) {
    const auto elsewhere = folder / "elsewhere.json";
    writeFileAtomically(elsewhere, "kept");
    // The caption path itself is the link. A save that opened it for writing would follow it and
    // overwrite elsewhere.json, whose text is checked below.
    std::filesystem::create_symlink(elsewhere, file);
    store.save(sampleTrack(recording), recording);
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readFile(elsewhere), "kept");
    EXPECT_TRUE(store.track(recording));
}

TEST(CaptionTrackSegments, FollowOneAnotherInsideTheMovie) {
    const auto seg = [](double start, double end, std::vector<CaptionWord> words = {}) {
        CaptionSegment s;
        s.startTime = start;
        s.endTime = end;
        s.text = "x";
        s.words = std::move(words);
        return s;
    };
    using Span = std::pair<double, double>;
    // Without a duration the end of the movie is unknown, so no caption is clipped or dropped at
    // that side.
    struct Case {
        const char* name;
        std::vector<CaptionSegment> segments;
        std::optional<double> duration;
        std::vector<Span> expected;
    };
    const double nan = std::nan("");
    // Captions are joined when their starts lie less than 0.35 s apart: 1 and 1.3 join, 1 and 1.35
    // do not. The distance counts from the first start of the joined caption, so after 1 and 1.2
    // have joined, 1.4 is 0.4 s away and stands alone, though it is only 0.2 s after the second.
    // Captions with a reversed span or a start that is not finite are dropped, and a negative
    // start is raised to 0.
    const std::vector<Case> cases = {
        {"overlapping end at the next start", {seg(0, 2), seg(1.5, 3)}, std::nullopt, {{0, 1.5}, {1.5, 3}}},
        {"unsorted are sorted", {seg(4, 5), seg(1, 2)}, std::nullopt, {{1, 2}, {4, 5}}},
        {"held past the movie's end", {seg(1, 2), seg(8, 11)}, 9.37, {{1, 2}, {8, 9.37}}},
        {"begun after the end", {seg(1, 2), seg(9.5, 10)}, 9.37, {{1, 2}}},
        {"ended before begun, not finite", {seg(3, 2), seg(nan, 1), seg(1, 2)}, std::nullopt, {{1, 2}}},
        {"before zero", {seg(-1, 0.5)}, std::nullopt, {{0, 0.5}}},
        {"begun at once join", {seg(9, 9), seg(9, 10.5)}, std::nullopt, {{9, 10.5}}},
        {"begun before the minimum join", {seg(1, 1.2), seg(1.3, 3), seg(5, 6)}, std::nullopt, {{1, 3}, {5, 6}}},
        {"joined, the minimum is counted from the first start",
         {seg(1, 1.1), seg(1.2, 1.3), seg(1.4, 2)},
         std::nullopt,
         {{1, 1.3}, {1.4, 2}}},
        {"the minimum apart stay apart", {seg(1, 1.2), seg(1.35, 3)}, std::nullopt, {{1, 1.2}, {1.35, 3}}},
    };
    for (const Case& c : cases) {
        std::vector<Span> got;
        for (const CaptionSegment& s : sequentialSegments(c.segments, c.duration)) got.emplace_back(s.startTime, s.endTime);
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // Words stay inside their caption.
    const auto cut = sequentialSegments({seg(0, 2, {{"a", 0, 1, 1}, {"b", 1, 2, 1}}), seg(1.5, 3)});
    // The caption was cut from 2 to 1.5 by the next start, so the word running from 1 to 2 keeps
    // its start and is clipped at the new end.
    EXPECT_EQ(cut[0].words[1].startTime, 1);
    EXPECT_EQ(cut[0].words[1].endTime, 1.5);

    // Two captions at the same instant: neither one's words vanish; they show together, in order.
    CaptionSegment first = seg(9, 9, {{"early", 9, 9, 1}});
    first.text = "early";
    first.emphasizedWords = {"early"};
    CaptionSegment second = seg(9, 10, {{"words", 9, 9.5, 1}, {"here", 9.5, 10, 1}});
    second.text = "words here";
    // Both captions start at 9, so they become one: texts are joined with a blank, word lists are
    // put one after the other and emphasis is carried over. Dropping the first for its zero length
    // would lose the word "early".
    const auto joined = sequentialSegments({first, second});
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].text, "early words here");
    ASSERT_EQ(joined[0].words.size(), 3u);
    EXPECT_EQ(joined[0].words[0].text, "early");
    EXPECT_EQ(joined[0].words[2].endTime, 10);
    EXPECT_EQ(joined[0].emphasizedWords, std::vector<std::string>{"early"});
    // A caption without words of its own lends its text to the words, spread over its span.
    CaptionSegment bare = seg(2, 2.1);
    bare.text = "bare";
    // The starts are 0.2 s apart and so the captions join. The word made from the first caption's
    // text has to come before the second's own word, to keep the spoken order.
    const auto lent = sequentialSegments({bare, seg(2.2, 3, {{"b", 2.2, 3, 1}})});
    ASSERT_EQ(lent.size(), 1u);
    ASSERT_EQ(lent[0].words.size(), 2u);
    EXPECT_EQ(lent[0].words[0].text, "bare");
}
