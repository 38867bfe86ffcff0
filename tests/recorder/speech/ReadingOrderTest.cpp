/*
 * Checks the reading order of recognised text, the language list given to recognition, and the
 * conversion of recognised words to millisecond segments. The inputs are made by hand, so no
 * engine runs.
 */
#include "recorder/SpeechTranscription.h"
#include "recorder/TextRecognition.h"

#include <gtest/gtest.h>

using namespace brimlark::recorder;

namespace {
// The boxes share one size, so a difference in y is also the difference between their centres.
TextRecognitionObservation at(const char* text, double x, double y) { return {text, 1, {x, y, 0.1, 0.04}}; }

std::vector<std::string> order(std::vector<TextRecognitionObservation> observations) {
    std::vector<std::string> texts;
    for (const auto& o : sortTextRecognitionObservations(std::move(observations))) texts.push_back(o.text);
    return texts;
}
} // namespace

TEST(TextRecognitionOrder, HigherLinesFirstThenLeftToRight) {
    using Texts = std::vector<std::string>;
    // Centres 0.03 apart are two lines, whatever x says.
    EXPECT_EQ(order({at("lower", 0.0, 0.50), at("upper", 0.5, 0.53)}), (Texts{"upper", "lower"}));
    // Within 0.025 it is one line: left first, even when the right word sits higher.
    EXPECT_EQ(order({at("right", 0.6, 0.52), at("left", 0.1, 0.50)}), (Texts{"left", "right"}));
    // Ties keep the engine's order.
    EXPECT_EQ(order({at("a", 0.1, 0.5), at("b", 0.1, 0.5)}), (Texts{"a", "b"}));
}

TEST(TextRecognitionOrder, LanguagesAreTheLocaleThenEnglish) {
    using Texts = std::vector<std::string>;
    EXPECT_EQ(recognitionLanguages("en-US"), Texts{"en-US"});
    EXPECT_EQ(recognitionLanguages(""), Texts{"en-US"});
    // English is appended as a fallback, but not a second time when the locale already is en-US.
    EXPECT_EQ(recognitionLanguages("de-DE"), (Texts{"de-DE", "en-US"}));
}

TEST(SpeechTranscriptionResult, RoundsHalvesAwayAndNeverEndsBeforeStart) {
    const auto result = transcriptionResult(
        {.words = {{0.0015, 0.001, "a", 0.5f}, {-1, 0.2, "b", 1}, {2, -1, "c", 0}}, .formattedText = "a b c"}, "en_US");
    ASSERT_EQ(result.segments.size(), 3u);
    // A word gives its start and duration in seconds: 0.0015 is 1.5 ms, rounded to 2, and the end
    // at 2.5 ms rounds to 3, not to the even 2.
    EXPECT_EQ(std::make_pair(result.segments[0].startMs, result.segments[0].endMs), std::make_pair(2L, 3L));
    // From -1 s to -0.8 s: both times are raised to 0.
    EXPECT_EQ(std::make_pair(result.segments[1].startMs, result.segments[1].endMs), std::make_pair(0L, 0L));
    // A duration of -1 s would end at 1000 ms, so the end is raised to the start, 2000.
    EXPECT_EQ(std::make_pair(result.segments[2].startMs, result.segments[2].endMs), std::make_pair(2000L, 2000L));
    EXPECT_EQ(result.text, "a b c");
    EXPECT_EQ(result.locale, "en_US");
}
