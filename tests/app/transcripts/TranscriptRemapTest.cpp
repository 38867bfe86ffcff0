// A transcript moved onto a trimmed recording's timeline: each segment and word by its own start.

#include "app/transcripts/TranscriptRemap.h"

#include "platform/foundation/Error.h"

#include <gtest/gtest.h>

#include <climits>

using namespace brimlark;

namespace {

TranscriptSegmentRecord segment(std::int64_t startMs, std::int64_t endMs, std::string text,
                                std::vector<TranscriptWordRecord> words = {}) {
    return {.startMs = startMs, .endMs = endMs, .text = std::move(text), .words = std::move(words)};
}

TEST(TranscriptRemap, SegmentsMoveByTheirStartAndKeepTheirLength) {
    const KeptRangeMap kept({{0, 10}, {20, 30}});
    struct Case {
        std::int64_t startMs, endMs;
        std::optional<std::pair<std::int64_t, std::int64_t>> moved;  // none: dropped
    };
    const Case cases[] = {
        {5000, 7000, {{5000, 7000}}},     // in the first range
        {12000, 13000, std::nullopt},     // in the cut
        {25000, 26500, {{15000, 16500}}}, // in the second range
        {9500, 12000, {{9500, 12000}}},   // runs past its range's end: length kept
        {10000, 10400, {{10000, 10400}}}, // on a range's upper bound
        {31000, 32000, std::nullopt},     // after the last range
        {-500, 100, std::nullopt},        // before the first
        {20000, 19000, {{10000, 9000}}},  // reversed: its (negative) length kept
        {LLONG_MAX, LLONG_MAX, std::nullopt},
        {LLONG_MIN, LLONG_MAX, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startMs);
        const auto out = remappedTranscriptSegments({segment(c.startMs, c.endMs, "Words.")}, kept);
        if (!c.moved) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].startMs, c.moved->first);
        EXPECT_EQ(out[0].endMs, c.moved->second);
        EXPECT_EQ(out[0].text, "Words.");
    }
}

TEST(TranscriptRemap, WordsFollowTheirOwnStartAndTheTextIsRebuilt) {
    const KeptRangeMap kept({{0, 10}, {20, 30}});
    auto moved = remappedTranscriptSegments(
        {segment(25000, 26500, "Hello world.", {{25000, 25500, "Hello", 0.9}, {25600, 26500, "world.", {}}}),
         segment(9500, 21000, "Kept gone back", {{9500, 9900, "Kept"}, {11000, 11500, "gone"}, {20500, 21000, "back"}}),
         segment(9900, 12000, "Only cut", {{11000, 11500, "Only"}, {11600, 12000, "cut"}})},
        kept);
    ASSERT_EQ(moved.size(), 2u);  // the last lost every word it said
    EXPECT_EQ(moved[0].text, "Hello world.");  // nothing dropped: the text as it was
    EXPECT_EQ(moved[0].words, (std::vector<TranscriptWordRecord>{{15000, 15500, "Hello", 0.9}, {15600, 16500, "world.", {}}}));
    EXPECT_EQ(moved[1].startMs, 9500);
    EXPECT_EQ(moved[1].endMs, 21000);
    EXPECT_EQ(moved[1].text, "Kept back");
    EXPECT_EQ(moved[1].words, (std::vector<TranscriptWordRecord>{{9500, 9900, "Kept"}, {10500, 11000, "back"}}));
}

TEST(TranscriptRemap, TheDocumentTextIsTheRemainingSegments) {
    TranscriptDocument document;
    document.text = "First. Cut. Last.";
    document.segments = {segment(1000, 2000, "First."), segment(12000, 13000, "Cut."), segment(21000, 22000, "Last.")};
    const Date now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const TranscriptDocument moved = remappedTranscript(document, {{0, 10}, {20, 30}}, now);
    EXPECT_EQ(moved.text, "First. Last.");
    EXPECT_EQ(moved.updatedAt, now);
    ASSERT_EQ(moved.segments.size(), 2u);
    EXPECT_EQ(moved.segments[1].startMs, 11000);
    // Nothing kept, or ranges that are empty or unsorted, as the trim refuses them: no crash, no document.
    EXPECT_THROW(remappedTranscript(document, {}, now), Error);
    EXPECT_THROW(remappedTranscript(document, {{20, 30}, {0, 10}}, now), Error);
    EXPECT_THROW(remappedTranscript(document, {{0, 10}, {5, 1}}, now), Error);
}

} // namespace
