// Transcript words to captions: reading every transcript shape, cutting by
// template, pause and punctuation, emphasis and holding captions over gaps.
#include "app/transcripts/CaptionGeneration.h"
#include "platform/foundation/AtomicFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;
using Pipeline = CaptionGenerationPipeline;

namespace {

// Milliseconds turned into seconds and spans shared out among words need not give the exact double
// a test writes down, so parsed times and confidences are compared within this margin.
constexpr double kEpsilon = 1e-9;

// Sends the text through a real file, since the parser takes a path. A refused transcript fails
// the test through EXPECT_TRUE, because gtest's ASSERT macros cannot be used in a function that
// returns a value. The caller then gets an empty list, which has no element to index.
std::vector<CaptionWord> wordsOf(const std::string& transcript) {
    TemporaryFolder folder{"brimlark-caption-words"};
    const auto file = folder / "take.transcript.json";
    writeFileAtomically(file, transcript);
    auto words = Pipeline::parseTranscriptWords(file);
    EXPECT_TRUE(words) << transcript;
    return words.value_or(std::vector<CaptionWord>{});
}

// The word's text is added to each numeric failure, so a miss inside a long list still says which
// word it concerns.
void expectWord(const CaptionWord& word, const std::string& text, double start, double end, double confidence) {
    EXPECT_EQ(word.text, text);
    EXPECT_NEAR(word.startTime, start, kEpsilon) << text;
    EXPECT_NEAR(word.endTime, end, kEpsilon) << text;
    EXPECT_NEAR(word.confidence, confidence, kEpsilon) << text;
}

// The default confidence of 0.9 lies above the 0.78 at which a word can be emphasized, so words
// built without one pass that condition and only length and the stop words decide.
CaptionWord w(const std::string& text, double start, double end, double confidence = 0.9) {
    return {text, start, end, confidence};
}

std::vector<std::string> captionTexts(const std::vector<CaptionSegment>& segments) {
    std::vector<std::string> out;
    for (const auto& s : segments) out.push_back(s.text);
    return out;
}

} // namespace

TEST(CaptionNumbers, NumbersAndWholeNumericTextsOnly) {
    // A text counts only if the whole of it is a finite number: "2.5e1" gives 25, while a blank at
    // either end, a unit, a decimal comma, "nan" or an overflowing "1e400" gives nothing. The
    // boolean true reads as 1.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1.5", 1.5},      {"-2", -2.0},        {"7", 7.0},         {"\"1500\"", 1500.0}, {"\"2.5e1\"", 25.0},
        {"\" 15\"", {}},   {"\"15 \"", {}},     {"\"15ms\"", {}},   {"\"\"", {}},         {"null", {}},
        {"[1]", {}},       {"{\"a\":1}", {}},   {"\"nan\"", {}},    {"\"inf\"", {}},      {"\"-infinity\"", {}},
        {"\"1e400\"", {}},   {"\"1,5\"", {}},    {"true", 1.0},
    };
    for (const auto& [text, expected] : cases) {
        const auto value = json::parseDocument(text);
        EXPECT_EQ(Pipeline::numeric(&value), expected) << text;
    }
    // A null pointer is accepted and means no number, so the result of a failed key lookup can be
    // passed on unchecked.
    EXPECT_EQ(Pipeline::numeric(nullptr), std::nullopt);
    // JSON text has no spelling for these three values, so they are put into a Json value directly
    // instead of being parsed like the cases above.
    for (const double odd : {NAN, INFINITY, -INFINITY}) {
        const json::Json value(odd);
        EXPECT_EQ(Pipeline::numeric(&value), std::nullopt) << odd;
    }
    // Words are separated by Unicode white space, not just ASCII: the no-break space U+00A0 and
    // the line separator U+2028 both cut. White space at the ends or in a row adds no empty words.
    EXPECT_EQ(Pipeline::splitWords(" one\ttwo\u00a0three\u2028four\n "),
              (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_TRUE(Pipeline::splitWords(" \n\t").empty());
}

TEST(CaptionWordObjects, TextTimesUnitsAndDefaults) {
    // An empty expected value means that the object must yield no word at all, as opposed to a
    // word with default times.
    struct Case {
        const char* object;
        std::optional<CaptionWord> expected;
    };
    // The end is at least 0.08 s after the start, so 2 to 1.9 becomes 2 to 2.08. A startMs key
    // settles the unit even when it is null: start 3 and end 4 are then ignored and the word runs
    // from 0 to 0.08. A "word" that is not text gives way to "text", but a blank one does not and
    // the object is dropped.
    const Case cases[] = {
        {R"({"word": " Hi ", "start": 2, "end": 1.9})", w("Hi", 2.0, 2.08, 0.6)},
        {R"({"text": "a", "startMs": "1500", "endMs": 1800})", w("a", 1.5, 1.8, 0.6)},
        {R"({"text": "a", "startMs": null, "start": 3, "end": 4})", w("a", 0, 0.08, 0.6)},
        {R"({"text": "a", "start_ms": 250, "end_ms": 500, "confidence": "0.25"})", w("a", 0.25, 0.5, 0.25)},
        {R"({"text": "a", "start": -1, "end": 0.5, "confidence": 0.95})", w("a", 0, 0.5, 0.95)},
        {R"({"text": "a", "start": 1})", w("a", 1, 1.08, 0.6)},
        {R"({"text": "a"})", w("a", 0, 0.08, 0.6)},
        {R"({"word": 7, "text": "seven", "start": "x", "end": [1]})", w("seven", 0, 0.08, 0.6)},
        {R"({"text": "a", "start": 1, "end": 2, "confidence": "nan"})", w("a", 1, 2, 0.6)},
        {R"({"word": "  ", "text": "hidden"})", std::nullopt},
        {R"({"text": null, "start": 1})", std::nullopt},
    };
    for (const auto& [object, expected] : cases) {
        // The 0.6 is the fallback confidence; it shows up in each row whose object has no
        // confidence or one that is not a finite number.
        const auto word = Pipeline::captionWord(json::parseDocument(object), 0.6);
        // Has to be an ASSERT: past this line both optionals are full or both are empty, so
        // testing word alone is enough before expected is dereferenced too.
        ASSERT_EQ(word.has_value(), expected.has_value()) << object;
        if (word) expectWord(*word, expected->text, expected->startTime, expected->endTime, expected->confidence);
    }
}

TEST(CaptionTranscriptFiles, SegmentsWithoutWordsAreSpreadEvenly) {
    // Three words share 1.5 s, which gives 0.5 s each. Their times are estimates, so the segment's
    // confidence is scaled by 0.82: 0.9 * 0.82 = 0.738.
    const auto spread = wordsOf(
        R"({"segments": [{"text": "Hello there world", "startMs": 1000, "endMs": 2500, "confidence": 0.9}]})");
    ASSERT_EQ(spread.size(), 3u);
    expectWord(spread[0], "Hello", 1.0, 1.5, 0.738);
    expectWord(spread[1], "there", 1.5, 2.0, 0.738);
    expectWord(spread[2], "world", 2.0, 2.5, 0.738);

    const auto seconds =
        wordsOf(R"({"segments": [{"text": "Hello there world", "start": 1, "end": 2.5, "confidence": 0.9}]})");
    // The same span written in seconds must give the same words as in milliseconds; the size is
    // checked first because the loop indexes both lists.
    ASSERT_EQ(seconds.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(seconds[i].startTime, spread[i].startTime, kEpsilon);
        EXPECT_NEAR(seconds[i].endTime, spread[i].endTime, kEpsilon);
    }

    // Segments read only the camel-case millisecond keys: this one has no time at all.
    const auto snake = wordsOf(R"({"segments": [{"text": "Hello there world", "start_ms": 1000}]})");
    ASSERT_EQ(snake.size(), 3u);
    // Without a usable time the segment starts at 0 and lasts the minimum of 0.08 s, which the
    // three words then share. With no confidence given, 0.7 is assumed and scaled as for any
    // spread segment, to 0.574.
    EXPECT_NEAR(snake.front().startTime, 0, kEpsilon);
    EXPECT_NEAR(snake.back().endTime, 0.08, kEpsilon);
    EXPECT_NEAR(snake.front().confidence, 0.7 * 0.82, kEpsilon);

    // One piece keeps the whole trimmed text and the segment's confidence.
    const auto single = wordsOf(R"({"segments": [{"substring": " Hi\n", "start": 3, "end": 2}]})");
    // Nothing had to be estimated for a single piece, so the default 0.7 is not scaled by 0.82.
    // The end of 2 lies before the start of 3 and is moved to 3.08.
    ASSERT_EQ(single.size(), 1u);
    expectWord(single[0], "Hi", 3, 3.08, 0.7);
}

TEST(CaptionTranscriptFiles, WordListsSkipsSortingAndUnusableFiles) {
    // A segment with blank text is dropped along with its words. A word list is used if it holds
    // at least one word with text, blank entries being skipped. If none has text, or one entry is
    // not an object, the whole list is ignored and the segment's text is spread over its time,
    // which is why "x" never appears.
    const auto words = wordsOf(R"({"segments": [
        {"text": "late", "startMs": 5000, "endMs": 6000, "words": [{"text": "late", "startMs": 5000, "endMs": 6000}]},
        {"text": "   ", "words": [{"text": "hidden", "startMs": 0, "endMs": 100}]},
        {"text": "kept words", "confidence": 0.5,
         "words": [{"text": " "}, {"text": "kept", "startMs": 1000, "endMs": 1200},
                   {"text": "words", "startMs": 1200, "endMs": 1400, "confidence": 0.9}]},
        {"text": "spread instead", "startMs": 2000, "endMs": 3000, "words": [{"text": ""}, {"start": 1}]},
        {"text": "mixed list spread", "startMs": 3000, "endMs": 3300, "words": [{"text": "x"}, 3]},
        {"text": "same start", "startMs": 1000, "endMs": 1000}
    ]})");
    std::vector<std::string> texts;
    for (const auto& word : words) texts.push_back(word.text);
    // Words come out by start time across segments, not in file order: "late" is first in the file
    // and last here. "kept" and "same" both start at 1.0 and keep their file order.
    EXPECT_EQ(texts, (std::vector<std::string>{"kept", "same", "start", "words", "spread", "instead", "mixed", "list",
                                               "spread", "late"}));
    expectWord(words[0], "kept", 1.0, 1.2, 0.5);  // the segment's confidence
    // A word's own confidence wins over the 0.5 of its segment.
    expectWord(words[3], "words", 1.2, 1.4, 0.9);

    TemporaryFolder folder{"brimlark-caption-words"};
    const auto file = folder / "t.json";
    std::string deep;
    // The brackets pile up 5000 levels, so a reader that recursed once per level without a limit
    // would be driven that deep; the expected answer is a plain refusal.
    for (int i = 0; i < 5000; ++i) deep += "[";
    // Each of these refuses the whole file. One segment that is not an object is enough, unlike a
    // stray entry in a word list, which costs only that list. The bare number 1e400 also fails the
    // file, while the same digits as a text merely count as no time.
    const std::pair<const char*, std::string> unusable[] = {
        {"not JSON", "segments"},
        {"a list", "[]"},
        {"no segments", "{\"text\": \"hello\"}"},
        {"segments as text", "{\"segments\": \"hello\"}"},
        {"mixed segments", R"({"segments": [{"text": "a"}, "b"]})"},
        {"nested deep", "{\"segments\": " + deep},
        {"broken UTF-8", "{\"segments\": [{\"text\": \"caf\xc3\"}]}"},
        {"a number past a double", R"({"segments": [{"text": "a", "start": 1e400}]})"},
    };
    for (const auto& [name, text] : unusable) {
        writeFileAtomically(file, text);
        EXPECT_EQ(Pipeline::parseTranscriptWords(file), std::nullopt) << name;
    }
    EXPECT_EQ(Pipeline::parseTranscriptWords(folder / "missing.json"), std::nullopt);
    // An empty segment list is a valid transcript without words, so the result is an empty list
    // and not nullopt; callers can tell "nothing said" from "not readable".
    writeFileAtomically(file, R"({"segments": []})");
    EXPECT_EQ(Pipeline::parseTranscriptWords(file), std::vector<CaptionWord>{});
}

TEST(CaptionTranscriptFiles, OddTimesFallBackToDefaults) {
    // Each segment holds one word, so each time pair below belongs to one row here. A numeric text
    // such as "4" is read as a time; null, lists, objects and overflowing texts count as absent,
    // and negative times are raised to 0.
    const auto words = wordsOf(R"({"segments": [
        {"text": "null", "startMs": null, "endMs": null},
        {"text": "list", "start": [1], "end": {"a": 2}},
        {"text": "text", "start": "4", "end": "4.5"},
        {"text": "negative", "start": -3, "end": -2},
        {"text": "reversed", "start": 9, "end": 8},
        {"text": "huge", "start": "1e400", "end": "nan"}
    ]})");
    ASSERT_EQ(words.size(), 6u);
    // Four words end up at 0 to 0.08 and keep their file order, so the expected order also shows
    // that sorting leaves equal starts alone.
    const std::pair<double, double> times[] = {{0, 0.08}, {0, 0.08}, {0, 0.08}, {0, 0.08}, {4, 4.5}, {9, 9.08}};
    const char* order[] = {"null", "list", "negative", "huge", "text", "reversed"};
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, order[i]);
        EXPECT_NEAR(words[i].startTime, times[i].first, kEpsilon) << order[i];
        EXPECT_NEAR(words[i].endTime, times[i].second, kEpsilon) << order[i];
    }
}

TEST(CaptionCutting, TemplatesPausesAndPunctuation) {
    struct Case {
        const char* name;
        CaptionStylePreset preset;
        std::vector<CaptionWord> words;
        std::vector<std::string> captions;
    };
    // Lays words 0.3 s long at steps of 0.4 s. The gaps of 0.1 s are too short to count as a
    // pause, so only the template's word limit and punctuation can cut these rows.
    const auto run = [](std::initializer_list<const char*> texts) {
        std::vector<CaptionWord> out;
        double at = 0;
        for (const char* text : texts) {
            out.push_back(w(text, at, at + 0.3));
            at += 0.4;
        }
        return out;
    };
    // A full stop, question mark or exclamation mark closes a caption even after one word. A
    // comma, semicolon or colon on the first word does not, but on the second it does: "ok; go:"
    // stays whole and "on" starts anew. Only the last character counts, so a closing quote after
    // the full stop prevents the cut. The last row shows that a gap of 0.55 s holds together and
    // one of 0.6 s splits.
    const Case cases[] = {
        {"sentence under clean", CaptionStylePreset::clean, run({"We", "shipped", "it."}), {"We shipped it."}},
        {"sentence under punchy", CaptionStylePreset::punchy, run({"We", "shipped", "it."}), {"We shipped", "it."}},
        {"a first clause end stays", CaptionStylePreset::clean, run({"Honestly,", "we", "did"}), {"Honestly, we did"}},
        {"a second clause end closes", CaptionStylePreset::clean, run({"so,", "honestly,", "yes"}),
         {"so, honestly,", "yes"}},
        {"question and exclamation", CaptionStylePreset::boxed, run({"Why?", "Now!", "ok;", "go:", "on"}),
         {"Why?", "Now!", "ok; go:", "on"}},
        {"a quote hides the full stop", CaptionStylePreset::boxed, run({"He", "said", "\"no.\"", "then", "left"}),
         {"He said \"no.\" then left"}},
        {"punchy holds two", CaptionStylePreset::punchy, run({"a", "b", "c", "d", "e"}), {"a b", "c d", "e"}},
        {"social holds three", CaptionStylePreset::social, run({"a", "b", "c", "d"}), {"a b c", "d"}},
        {"boxed holds six", CaptionStylePreset::boxed, run({"a", "b", "c", "d", "e", "f", "g"}),
         {"a b c d e f", "g"}},
        {"0.55 s apart, then 0.6 s", CaptionStylePreset::boxed, {w("a", 0, 1), w("b", 1.55, 2), w("c", 2.6, 3)},
         {"a b", "c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(captionTexts(Pipeline::segment(c.words, c.preset, CaptionPosition::lowerThird)), c.captions)
            << c.name;
    EXPECT_TRUE(Pipeline::segment({}, CaptionStylePreset::clean, CaptionPosition::lowerThird).empty());
}

TEST(CaptionCutting, EachCaptionCarriesItsWordsPositionAnimationAndTimes) {
    const std::pair<CaptionStylePreset, CaptionAnimationType> animations[] = {
        {CaptionStylePreset::clean, CaptionAnimationType::fade},
        {CaptionStylePreset::social, CaptionAnimationType::kineticWord},
        {CaptionStylePreset::punchy, CaptionAnimationType::punchScale},
        {CaptionStylePreset::elegant, CaptionAnimationType::smoothBlur},
        {CaptionStylePreset::boxed, CaptionAnimationType::fade}};
    // The full stop after the second word cuts at the same place under each template, even punchy
    // with its limit of two, so one set of expected times serves them all.
    const std::vector<CaptionWord> words = {w("One", 1.0, 1.2), w("two.", 1.2, 1.4), w("Three", 4.0, 4.1)};
    for (const auto& [preset, animation] : animations) {
        const auto segments = Pipeline::segment(words, preset, CaptionPosition::centerLower);
        // Both captions are indexed below, so the test must stop here if the cut came out
        // differently.
        ASSERT_EQ(segments.size(), 2u);
        EXPECT_EQ(segments[0].animationType, animation);
        EXPECT_EQ(segments[0].position, CaptionPosition::centerLower);
        EXPECT_EQ(segments[0].words, std::vector<CaptionWord>(words.begin(), words.begin() + 2));
        EXPECT_EQ(segments[0].startTime, 1.0);
        EXPECT_DOUBLE_EQ(segments[0].endTime, 2.9);  // 1.4 + the 1.5 s hold before a gap of 2.6 s
        EXPECT_EQ(segments[1].startTime, 4.0);
        EXPECT_EQ(segments[1].endTime, 5.5);  // the last caption lasts the hold
    }
    // A lone short word: 0.35 s at least, then the last caption's hold.
    const auto lone = Pipeline::segment({w("Hi", 1.0, 1.1)}, CaptionStylePreset::clean, CaptionPosition::lowerThird);
    ASSERT_EQ(lone.size(), 1u);
    // The last caption's hold counts from its start, not its end: 1.0 + 1.5 = 2.5. That exceeds
    // the 1.35 the minimum length alone would give.
    EXPECT_EQ(lone[0].endTime, 2.5);
}

TEST(CaptionCutting, EmphasisNeedsConfidenceLengthAndNoStopWord) {
    // The key is the word in lower case without the punctuation around it; an apostrophe inside
    // stays. It needs a confidence of at least 0.78 and five characters, counted as characters and
    // not bytes. "Because" and "Things," meet both conditions and are still left out as stop
    // words.
    const std::pair<CaptionWord, std::vector<std::string>> cases[] = {
        {w("Amazing!", 0, 0.3, 0.8), {"amazing"}},
        {w("Because", 0, 0.3, 0.99), {}},
        {w("cool", 0, 0.3, 0.99), {}},
        {w("Things,", 0, 0.3, 0.99), {}},
        {w("Amazing", 0, 0.3, 0.77), {}},
        {w("«Don't!»", 0, 0.3, 0.78), {"don't"}},
        {w("Café", 0, 0.3, 0.9), {}},           // four characters, five bytes
        {w("naïve.", 0, 0.3, 0.9), {"naïve"}},
    };
    for (const auto& [word, keys] : cases)
        EXPECT_EQ(Pipeline::segment({word}, CaptionStylePreset::clean, CaptionPosition::lowerThird)[0].emphasizedWords,
                  keys)
            << word.text;
    const auto repeated = Pipeline::segment({w("Great", 0, 0.2), w("GREAT", 0.2, 0.4), w("great!", 0.4, 0.6)},
                                            CaptionStylePreset::clean, CaptionPosition::lowerThird);
    // The three spellings reduce to one key, which is listed once.
    EXPECT_EQ(repeated[0].emphasizedWords, std::vector<std::string>{"great"});
}

TEST(CaptionCutting, GapsAreBridgedUpToTheHold) {
    const auto caption = [](double start, double end) { return CaptionSegment{.startTime = start, .endTime = end}; };
    // Between captions the hold counts from the end of the earlier one: 4.0 could last until 5.5
    // but stops at the next start, 5.2. The fourth gap, 8.5 to 10, is exactly the hold and still
    // closes.
    const auto bridged = Pipeline::bridgeSegmentGaps(
        {caption(0, 4.0), caption(5.2, 5.4), caption(6.0, 9.0), caption(8.0, 8.5), caption(10, 10.2)}, 1.5);
    EXPECT_EQ(bridged[0].endTime, 5.2);
    EXPECT_EQ(bridged[1].endTime, 6.0);   // a gap of 0.6 s is closed
    EXPECT_EQ(bridged[2].endTime, 9.0);   // overlapping the next: left alone
    EXPECT_EQ(bridged[3].endTime, 10.0);  // a gap of 1.5 s is closed
    EXPECT_EQ(bridged[4].endTime, 11.5);  // the last lasts the hold
    const auto far = Pipeline::bridgeSegmentGaps({caption(0, 4.0), caption(6.0, 8.0)}, 1.5);
    // The gap of 2 s is longer than the hold, so the caption ends at 4.0 + 1.5 and the screen
    // stays empty until 6.0.
    EXPECT_EQ(far[0].endTime, 5.5);
    EXPECT_EQ(far[1].endTime, 8.0);  // already longer than the hold
    EXPECT_TRUE(Pipeline::bridgeSegmentGaps({}, 1.5).empty());
}
