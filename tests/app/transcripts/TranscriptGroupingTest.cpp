/*
 * Checks how timed pieces of text are gathered into sentence runs. A run closes when an item's
 * text ends in a sentence mark, when the item limit is reached, or when the input ends; times are
 * carried along but do not split runs. The helpers turn plain strings into items and runs into
 * short strings, so the tables show just indexes and text.
 */
#include "app/transcripts/TranscriptGrouping.h"

#include <gtest/gtest.h>

using namespace brimlark::TranscriptGrouping;

namespace {
// Items 0-9, 10-19 … with the given texts.
std::vector<Item> itemsOf(const std::vector<std::string>& texts) {
    std::vector<Item> items;
    // Times rise steadily without overlapping, so they have no bearing on the text cases.
    for (std::size_t i = 0; i < texts.size(); ++i)
        items.push_back({static_cast<std::int64_t>(i * 10), static_cast<std::int64_t>(i * 10 + 9), texts[i]});
    return items;
}

// Each run as "first-last text".
std::vector<std::string> runs(const std::vector<SentenceSpan>& spans) {
    std::vector<std::string> out;
    for (const auto& s : spans)
        out.push_back(std::to_string(s.firstIndex) + "-" + std::to_string(s.lastIndex) + " " + s.text);
    return out;
}
} // namespace

TEST(TranscriptGrouping, RunsCloseAtSentenceEndsSeenAsWholeCharacters) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::vector<std::string> expected;
    };
    // Blank items within a run count towards its indexes but add no text, giving "0-3 one two.";
    // blank items before a run are left out, so "alone" starts at 2. An accent combined with the
    // full stop forms a different character and does not close the run, and neither does the
    // ideographic full stop.
    const Case cases[] = {
        {"full stop, then an open run at the end", {"Hello there.", "How are you"},
         {"0-0 Hello there.", "1-1 How are you"}},
        {"closers after the end mark", {"He said \"no.\"", "(Yes!)\u2019\u201D", "Fine?]}'", "next"},
         {"0-0 He said \"no.\"", "1-1 (Yes!)\u2019\u201D", "2-2 Fine?]}'", "3-3 next"}},
        {"colon, semicolon, comma, ellipsis character", {"a:", "b;", "c,", "d\u2026", "e."},
         {"0-4 a: b; c, d\u2026 e."}},
        {"only closers", {"\u201D\"", "x."}, {"0-1 \u201D\" x."}},
        {"blank items inside a run", {"one", " ", "\n", "two."}, {"0-3 one two."}},
        {"blank items before the first", {"", "\t", "alone"}, {"2-2 alone"}},
        {"end marks beyond ASCII", {"¿Qué tal?", "Привет!", "Done 👍🏽.", "日本語。", "fin"},
         {"0-0 ¿Qué tal?", "1-1 Привет!", "2-2 Done 👍🏽.", "3-4 日本語。 fin"}},
        {"a mark on the full stop makes another character", {"Voilà.\u0301", "encore."},
         {"0-1 Voilà.\u0301 encore."}},
        {"surrounding white space is trimmed", {"\u00A0 Hi.\u2028"}, {"0-0 Hi."}},
        {"empty input", {}, {}},
        {"blank items only", {" ", "\u3000"}, {}},
    };
    // The limit of 42 is larger than any list in the table, so it closes none of these runs.
    for (const auto& c : cases) EXPECT_EQ(runs(sentenceSpans(itemsOf(c.texts), 42)), c.expected) << c.name;
}

TEST(TranscriptGrouping, TheItemLimitClosesLongRuns) {
    const std::vector<std::string> hundred(100, "word");
    std::vector<std::int64_t> sizes;
    for (const auto& span : sentenceSpans(itemsOf(hundred), 42)) sizes.push_back(span.lastIndex - span.firstIndex + 1);
    // No item ends a sentence, so the limit alone splits them: 42 + 42 + 16 = 100.
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{42, 42, 16}));

    // Limits below 1 act like 1, putting each item in a run of its own.
    for (int limit : {1, 0, -3}) EXPECT_EQ(sentenceSpans(itemsOf({"a", "b"}), limit).size(), 2u) << limit;
}

TEST(TranscriptGrouping, TimesComeFromTheRunsItemsButNeverCloseARun) {
    // "Alone." ends before it starts, so its end is raised to 5000. The second run joins items out
    // of time order and across a long pause; it ends at 9100, the latest end among them, and not
    // at the last item's 300.
    const std::vector<Item> items{{5000, 4000, "Alone."}, {100, 900, "late"}, {9000, 9100, "pause"},
                                  {200, 300, "end."}};
    const std::vector<SentenceSpan> expected{
        {.startMs = 5000, .endMs = 5000, .firstIndex = 0, .lastIndex = 0, .text = "Alone."},
        {.startMs = 100, .endMs = 9100, .firstIndex = 1, .lastIndex = 3, .text = "late pause end."},
    };
    EXPECT_EQ(sentenceSpans(items, 42), expected);
}
