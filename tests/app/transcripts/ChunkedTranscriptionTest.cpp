// Window plan, merge and the compact on-device JSON.
#include "app/transcripts/ChunkedTranscription.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <cmath>

using brimlark::ChunkedTranscription;
using Segment = ChunkedTranscription::Segment;

TEST(ChunkedTranscription, WindowStartsEvery45SecondsBeyond55) {
    const std::pair<double, std::vector<double>> cases[] = {
        {30, {0}}, {55, {0}}, {NAN, {0}}, {55.5, {0, 45}}, {90, {0, 45}}, {90.5, {0, 45, 90}}, {100, {0, 45, 90}},
    };
    for (const auto& [duration, starts] : cases) EXPECT_EQ(ChunkedTranscription::windowStarts(duration), starts) << duration;
}

TEST(ChunkedTranscription, MergeCutsEveryWindowButTheLastAtItsNext45Seconds) {
    // First window: 44.999 s kept, 45.000 s dropped; second window's zero lands on the cut-off.
    const auto merged = ChunkedTranscription::merge({
        {0, {{44999, 45100, "kept", 0.5}, {45000, 45100, "dropped", 0.5}, {1000, 900, "early", 0.5}}},
        {45, {{0, 200, "second", 0.9}, {50000, 51000, "tail", 0.9}}},
    });
    const std::vector<Segment> expected = {
        {1000, 1000, "early", 0.5}, {44999, 45100, "kept", 0.5}, {45000, 45200, "second", 0.9},
        {95000, 96000, "tail", 0.9}};
    EXPECT_EQ(merged, expected);

    // A single window keeps everything; equal starts keep the window order.
    EXPECT_EQ(ChunkedTranscription::merge({{0, {{50000, 50001, "late", 1}}}}).size(), 1u);
    const auto ties = ChunkedTranscription::merge({{0, {{1000, 1100, "a", 1}}}, {0.5, {{500, 600, "b", 1}}}});
    ASSERT_EQ(ties.size(), 2u);
    EXPECT_EQ(ties[0].text, "a");
    EXPECT_EQ(ties[1].text, "b");
    EXPECT_TRUE(ChunkedTranscription::merge({}).empty());

    // The offset rounds half a millisecond up, anything less down.
    EXPECT_EQ(ChunkedTranscription::merge({{45.0005, {{0, 0, "x", 1}}}})[0].startMs, 45001);
    EXPECT_EQ(ChunkedTranscription::merge({{45.0004, {{0, 0, "x", 1}}}})[0].startMs, 45000);
}

TEST(ChunkedTranscription, EncodesCompactJSONThatReadsBack) {
    const std::string empty = ChunkedTranscription::encodeJSON({}, "en_US");
    EXPECT_EQ(brimlark::json::parseDocument(empty),
              brimlark::json::parseDocument(
                  R"({"engine":"apple-speech-on-device","locale":"en_US","text":"","segments":[]})"));
    EXPECT_EQ(empty.find(' '), std::string::npos);

    const std::string text =
        ChunkedTranscription::encodeJSON({{0, 10, "  hello", 0.25}, {20, 30, "big world ", 0.125}}, "en_US");
    const auto document = brimlark::json::parseDocument(text);
    EXPECT_EQ(document["text"], "hello big world");
    EXPECT_EQ(document["segments"][0]["text"], "  hello");
    EXPECT_EQ(document["segments"][1]["confidence"].get<double>(), 0.125);
    EXPECT_EQ(document["segments"][1]["endMs"].get<long long>(), 30);

    // Outside bytes never break the document: a quote in the locale, invalid UTF-8 in a word.
    const auto odd = brimlark::json::parseDocument(
        ChunkedTranscription::encodeJSON({{0, 1, std::string("bad\xff"), NAN}}, "x\"y"));
    EXPECT_EQ(odd["locale"], "x\"y");
    EXPECT_EQ(odd["segments"].size(), 1u);
}
