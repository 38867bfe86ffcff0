/*
 * Exercises the two ways a transcript is read from JSON, and how it is written back. Provider
 * output goes through a tolerant conversion that replaces odd or absent values with fallbacks,
 * trims and sorts; a saved document goes through a strict decoder that throws instead. The table
 * tests feed small JSON fragments through the helpers and compare the resulting records. The
 * writing test ties the two ends together, since what is written must satisfy the strict decoder.
 */
#include "app/transcripts/TranscriptDocument.h"

#include <gtest/gtest.h>

#include <regex>

using namespace brimlark;

namespace {
// With provider and model left empty, the values in the JSON decide. "en_US" is the locale to fall
// back on when the JSON names none.
TranscriptDocument convert(const std::string& json, const std::string& provider = "",
                           const std::string& model = "", TranscriptSource source = TranscriptSource::onDevice) {
    return TranscriptDocument::fromProviderJSON(json, "/rec/take.mp4", source, provider, model, "en_US");
}

// The one segment that `fields` (with a text) makes.
TranscriptSegmentRecord segmentOf(const std::string& fields) {
    // The fragment follows a comma inside the object, so it must hold at least one key. The helper
    // supplies a text because a segment without one is dropped.
    const auto document = convert(R"({"segments":[{"text":"a",)" + fields + "}]}");
    EXPECT_EQ(document.segments.size(), 1u) << fields;
    // A failed EXPECT does not stop the function, and front() on an empty vector is undefined, so
    // an empty record is returned instead.
    return document.segments.empty() ? TranscriptSegmentRecord{} : document.segments.front();
}
} // namespace

// Millisecond keys are looked up before the keys in seconds. A start that cannot be used becomes
// 0; an end that cannot be used, or that lies before the start, becomes the start.
TEST(TranscriptConverter, TimeUnitsComeFromTheKeyAndOddValuesFallBack) {
    struct Case {
        const char* fields;
        std::int64_t startMs;
        std::int64_t endMs;
    };
    // In the first row 1.5 s becomes 1500 ms. In the last, 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, so the result is one less: even whole numbers pass through floating
    // point. The value 4e18 still fits in 64 bits and is kept.
    const Case cases[] = {
        {R"("start":1.5,"end":2)", 1500, 2000},
        {R"("start":0.0025)", 3, 3},                 // 2.5 rounds away from zero; no end: the start
        {R"("startMs":12.5,"endMs":"1500")", 13, 1500},  // a whole numeric string counts
        {R"("startMs":-20,"endMs":-5)", 0, 0},
        {R"("startMs":null,"start":2,"end":3)", 0, 3000},  // a present millisecond key wins, even null
        {R"("start_ms":300,"start":9,"end_ms":400)", 300, 400},
        {R"("startMs":true,"endMs":false)", 1, 1},  // booleans are 1 and 0; an end before the start is the start
        {R"("start":5,"end":1)", 5000, 5000},
        {R"("startMs":" 15","endMs":"15 ")", 0, 0},  // blanks around a number: no number
        {R"("startMs":"1,5","endMs":"0x10")", 0, 16},  // C locale: no decimal comma; strtod reads hex
        {R"("startMs":"inf","endMs":"nan")", 0, 0},
        {R"("start":1e300,"endMs":1e300)", 0, 0},  // beyond 64 bits: missing, so the fallback
        {R"("startMs":100,"end":1e17)", 100, 100},   // 1e20 ms is beyond 64 bits too
        {R"("startMs":"abc","endMs":[1])", 0, 0},
        {R"("startMs":9007199254740993,"endMs":4e18)", 9007199254740992, 4000000000000000000},
    };
    for (const auto& c : cases) {
        const auto segment = segmentOf(c.fields);
        EXPECT_EQ(segment.startMs, c.startMs) << c.fields;
        EXPECT_EQ(segment.endMs, c.endMs) << c.fields;
    }
}

TEST(TranscriptConverter, DocumentFieldsAndTheirFallbacks) {
    struct Case {
        const char* json;
        const char* provider;
        const char* model;
        TranscriptDocument expected;  // id, dates, recording and source are checked apart
    };
    // Arguments win over the JSON's own provider and model. An empty engine takes the provider
    // argument, not the JSON's provider: the third row gives "cloud", while the second, with no
    // argument, stays empty even though the JSON says "p1". Values of the wrong type count as
    // absent, and so does everything in a top-level array. When no usable segment is left, the
    // trimmed text becomes one segment at 0-0, while the document's text keeps its blanks; an
    // empty text makes no segment.
    const Case cases[] = {
        {R"({"engine":"apple-speech-on-device","locale":"de_DE","text":" Hallo ","segments":[]})", "apple",
         "apple-speech-on-device",
         {.engine = "apple-speech-on-device", .provider = "apple", .model = "apple-speech-on-device",
          .locale = "de_DE", .text = " Hallo ", .segments = {{.text = "Hallo"}}}},
        {R"({"engine":"","locale":"","provider":"p1","model":"m1","language":"fr","text":""})", "", "",
         {.engine = "", .provider = "p1", .model = "m1", .locale = "en_US", .language = "fr"}},
        {R"({"engine":"","provider":"p1","model":"m1"})", "cloud", "big",
         {.engine = "cloud", .provider = "cloud", .model = "big", .locale = "en_US"}},
        {R"([{"text":"not an object"}])", "prov", "",
         {.engine = "prov", .provider = "prov", .locale = "en_US"}},
        {R"({"text":5,"language":7,"provider":3,"locale":1})", "", "", {.locale = "en_US"}},
        // one stray element discards the whole list; the text stands in
        {R"({"text":"All of it","segments":[{"text":"a","startMs":5},"b"]})", "", "",
         {.locale = "en_US", .text = "All of it", .segments = {{.text = "All of it"}}}},
        {R"({"text":"  word  ","segments":[{"text":" "},{"text":5},{}]})", "", "",
         {.locale = "en_US", .text = "  word  ", .segments = {{.text = "word"}}}},
    };
    for (const auto& c : cases) {
        // The source differs from the helper's default, so a conversion that ignored the argument
        // would be noticed.
        auto document = convert(c.json, c.provider, c.model, TranscriptSource::ai);
        EXPECT_EQ(document.recordingId, "/rec/take.mp4");
        EXPECT_EQ(document.source, TranscriptSource::ai);
        EXPECT_EQ(document.createdAt, document.updatedAt);
        // The id has the 8-4-4-4-12 form of a UUID, in upper case.
        EXPECT_TRUE(std::regex_match(document.id, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
        EXPECT_FALSE(document.errorMessage);
        // The values that differ from run to run are copied from the result into the expected
        // document, so one comparison covers all the remaining fields.
        auto expected = c.expected;
        expected.id = document.id;
        expected.recordingId = document.recordingId;
        expected.source = document.source;
        expected.createdAt = document.createdAt;
        expected.updatedAt = document.updatedAt;
        EXPECT_EQ(document, expected) << c.json;
    }
    // Tolerance ends at the syntax: cut-off JSON and empty input throw, while valid JSON of the
    // wrong shape was accepted above.
    EXPECT_THROW(convert("{\"text\":"), json::DecodeError);
    EXPECT_THROW(convert(""), json::DecodeError);
}

TEST(TranscriptConverter, SegmentsAndWordsAreNormalised) {
    // A "word" key hides "text" even when its value is a number or null, so those two entries are
    // dropped rather than read from "text". The last segment's "words" is not a list and counts as
    // empty.
    const auto document = convert(R"({"segments":[
        {"start":5,"end":6,"text":" late\n","speaker":"","confidence":"0.5"},
        {"startMs":1000,"endMs":1500,"text":"first","speaker":"A ","confidence":"nan","words":[
            {"word":"one","start":1,"end":1.2,"confidence":0.9},
            {"word":5,"text":"dropped"},
            {"word":null,"text":"dropped too"},
            {"text":"  two  ","start_ms":1300},
            {"text":"   "},
            {"word":"three","startMs":1400,"endMs":1200,"confidence":true}]},
        {"startMs":1000,"endMs":900,"text":"second","words":"none"}]})");
    // Segments are sorted by start and ties keep their input order: "first" and "second" both
    // start at 1000, and "late" moves from first to last. An empty speaker becomes absent, but "A
    // " keeps its blank. Confidence "0.5" is read as a number, true as 1, and "nan" as absent.
    // "three" ends before it starts, so its end is raised to 1400.
    const std::vector<TranscriptSegmentRecord> expected{
        {.startMs = 1000, .endMs = 1500, .text = "first", .speaker = "A ",
         .words = {{.startMs = 1000, .endMs = 1200, .text = "one", .confidence = 0.9},
                   {.startMs = 1300, .endMs = 1300, .text = "two"},
                   {.startMs = 1400, .endMs = 1400, .text = "three", .confidence = 1.0}}},
        {.startMs = 1000, .endMs = 1000, .text = "second"},
        {.startMs = 5000, .endMs = 6000, .text = "late", .confidence = 0.5},
    };
    EXPECT_EQ(document.segments, expected);
}

TEST(TranscriptDocumentCoding, StrictReadingRefusesWhatTheTolerantPathTakes) {
    // The unknown key "extra" is there on purpose: the strict decoder accepts keys it does not
    // know.
    const std::string valid = R"({"id":"X","recordingId":"/r.mp4","source":"manual","engine":"","provider":"",
        "model":"","locale":"en_US","language":"","text":"Hi","createdAt":"2025-01-02T03:04:05Z",
        "updatedAt":"2025-01-02T03:04:06Z","extra":1,
        "segments":[{"startMs":0,"endMs":5,"text":"Hi","words":[]}]})";
    const auto document = TranscriptDocument::decode(valid);
    EXPECT_EQ(document.source, TranscriptSource::manual);
    EXPECT_EQ(json::parseDocument(valid)["createdAt"], json::encodeValue(document)["createdAt"]);

    // Each pair damages one spot of the valid document: an unknown source, a fraction of a second
    // in a date, a missing word list, a fractional millisecond and a missing text. The last
    // pattern includes "createdAt" so that it hits the document's text and not the segment's.
    const std::pair<const char*, const char*> breaks[] = {
        {R"("source":"manual")", R"("source":"whisper")"},
        {R"("createdAt":"2025-01-02T03:04:05Z")", R"("createdAt":"2025-01-02T03:04:05.250Z")"},
        {R"(,"words":[])", ""},
        {R"("endMs":5)", R"("endMs":5.5)"},
        {R"("text":"Hi","createdAt")", R"("createdAt")"},
    };
    for (const auto& [from, to] : breaks) {
        std::string text = valid;
        // If a pattern no longer occurs in the valid text, find returns npos and replace throws
        // out_of_range, so a stale pair fails the test instead of passing unnoticed.
        text.replace(text.find(from), std::string(from).size(), to);
        EXPECT_THROW(TranscriptDocument::decode(text), json::DecodeError) << to;
    }
}

TEST(TranscriptDocumentCoding, WritesEveryListAndLeavesAbsentOptionalsOut) {
    auto document = TranscriptDocument::failureRecord("/r.mp4", TranscriptSource::ai, "en_US", "No speech.");
    EXPECT_TRUE(document.isFailure());
    // This segment sets neither words, speaker nor confidence, which is what the checks on the
    // encoded form rely on.
    document.segments = {{.startMs = 1, .endMs = 2, .text = "x"}};
    const auto encoded = json::encodeValue(document);
    EXPECT_EQ(encoded["errorMessage"], "No speech.");
    EXPECT_EQ(encoded["source"], "ai");
    // An empty word list must be written out, because the strict decoder refuses a segment without
    // one.
    EXPECT_EQ(encoded["segments"][0]["words"], json::Json::array());
    EXPECT_FALSE(encoded["segments"][0].contains("confidence"));
    EXPECT_FALSE(encoded["segments"][0].contains("speaker"));
    // With the message cleared, its key leaves the JSON and the record no longer counts as a
    // failure.
    document.errorMessage.reset();
    EXPECT_FALSE(json::encodeValue(document).contains("errorMessage"));
    EXPECT_FALSE(document.isFailure());
}
