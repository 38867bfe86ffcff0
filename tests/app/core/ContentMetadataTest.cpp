/*
 * Pins the JSON form of a capture's content metadata, along with the fixed tables of recording
 * intents and export destinations. Records are encoded, compared with literal JSON and decoded
 * again, so a changed key, enum text or default shows as a failed comparison. Malformed records
 * must end in json::DecodeError, while an unknown extra key is ignored. Chapters are encoded apart
 * from the record, by ChaptersCodec, which returns text or nothing.
 */
#include "app/core/ContentMetadata.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brimlark;

TEST(ContentMetadata, RoundTripsAndLeavesAbsentFieldsOut) {
    // Leaves intent, eventsPath and durationSeconds unset. Comparing the whole document proves
    // that they are left out, since a key written as null would make the two unequal.
    const CaptureContentMetadata bare{.derivedAssets = {{.kind = ContentAssetKind::fullVideo,
                                                         .status = ContentAssetStatus::ready,
                                                         .path = "/r/Demo.mp4"}}};
    const json::Json written = json::encodeValue(bare);
    EXPECT_EQ(written, json::Json::parse(
                           R"({"markerCount":0,"derivedAssets":[{"kind":"fullVideo","status":"ready","path":"/r/Demo.mp4"}]})"));
    EXPECT_EQ(json::decode<CaptureContentMetadata>(written), bare);

    // Fills the optional fields that the bare record leaves empty. The payload is JSON carried as
    // plain text, so "[]" has to come back as a two-character string and not as an array.
    const CaptureContentMetadata full{.intent = RecordingIntent::bugReport, .eventsPath = "/r/Demo.events.jsonl", .markerCount = 3,
                                      .derivedAssets = {{.kind = ContentAssetKind::chapters,
                                                         .status = ContentAssetStatus::comingSoon,
                                                         .payload = "[]"}},
                                      .durationSeconds = 12.5};
    EXPECT_EQ(json::decode<CaptureContentMetadata>(json::encodeValue(full)), full);
}

TEST(ContentMetadata, RequiredKeysAndKnownValuesOnly) {
    // Each text breaks one rule: no markerCount, no derivedAssets, an asset without a status, an
    // unknown kind, and a status in the wrong case.
    for (const char* text : {R"({"derivedAssets":[]})", R"({"markerCount":0})",
                             R"({"markerCount":0,"derivedAssets":[{"kind":"fullVideo"}]})",
                             R"({"markerCount":0,"derivedAssets":[{"kind":"movie","status":"ready"}]})",
                             R"({"markerCount":0,"derivedAssets":[{"kind":"gif","status":"Ready"}]})"}) {
        EXPECT_THROW(json::parse<CaptureContentMetadata>(text), json::DecodeError) << text;
    }
    EXPECT_EQ(json::parse<CaptureContentMetadata>(R"({"markerCount":2,"derivedAssets":[],"extra":1})").markerCount, 2);
}

TEST(ContentMetadata, AssetIdentityNamesKindAndPath) {
    EXPECT_EQ((ContentAsset{.kind = ContentAssetKind::fullVideo, .path = "/r/Demo.mp4"}.id()), "fullVideo:/r/Demo.mp4");
    // An asset without a path gets "-" in its place, so the id keeps its two-part shape.
    EXPECT_EQ((ContentAsset{.kind = ContentAssetKind::chapters}.id()), "chapters:-");
}

TEST(ContentMetadata, IntentsInOrderWithTitlesAndDestinations) {
    using D = ExportDestination;
    struct Row {
        const char* raw;
        const char* title;
        std::vector<D> recommended;
    };
    // Rows are matched to allRecordingIntents by index, so a new intent needs its row at the same
    // position. Titles can't be derived from the raw text: customerSupport reads "Customer Support
    // Reply".
    const std::vector<Row> rows = {
        {"productDemo", "Product Demo", {D::youtube, D::internalLink, D::file}},
        {"bugReport", "Bug Report", {D::internalLink, D::file}},
        {"tutorial", "Tutorial", {D::youtube, D::internalLink}},
        {"teamUpdate", "Team Update", {D::internalLink, D::file}},
        {"socialClip", "Social Clip", {D::tiktok, D::reels, D::x}},
        {"salesWalkthrough", "Sales Walkthrough", {D::internalLink, D::file}},
        {"featureAnnouncement", "Feature Announcement", {D::youtube, D::linkedin, D::x}},
        {"customerSupport", "Customer Support Reply", {D::internalLink}},
        {"designFeedback", "Design Feedback", {D::internalLink}},
        {"quickMessage", "Quick Message", {D::internalLink}},
    };
    // Has to stop the test on a mismatch, because the loop below indexes allRecordingIntents by
    // the number of rows.
    ASSERT_EQ(allRecordingIntents.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RecordingIntent intent = allRecordingIntents[i];
        EXPECT_EQ(rawValue(intent), rows[i].raw);
        EXPECT_EQ(title(intent), rows[i].title);
        EXPECT_EQ(recommendedDestinations(intent), rows[i].recommended) << rows[i].raw;
        EXPECT_EQ(recordingIntentFromRawValue(rows[i].raw), intent);
    }

    // Collected in the array's own order, so one comparison fixes both the spelling and the order
    // of the destinations.
    std::vector<std::string_view> destinations;
    for (const D destination : allExportDestinations) destinations.push_back(rawValue(destination));
    EXPECT_EQ(destinations, (std::vector<std::string_view>{"youtube", "tiktok", "reels", "x", "linkedin",
                                                           "internalLink", "file"}));
    EXPECT_EQ(exportDestinationFromRawValue("internalLink"), D::internalLink);
    // Lookup is exact: empty text, another case, snake case, a name built from the title and a
    // leading space find nothing.
    for (const char* unknown : {"", "BugReport", "bug_report", "customerSupportReply", " tutorial"})
        EXPECT_FALSE(recordingIntentFromRawValue(unknown)) << unknown;
    EXPECT_FALSE(exportDestinationFromRawValue("YouTube"));
}

TEST(ContentMetadata, IntentStoredAsRawValueAndUnknownIntentRejected) {
    const CaptureContentMetadata record{.intent = RecordingIntent::customerSupport};
    EXPECT_EQ(json::encodeValue(record)["intent"], "customerSupport");
    // An intent may be absent, but one that is present and unknown fails the whole record instead
    // of being read as absent.
    EXPECT_THROW(json::parse<CaptureContentMetadata>(R"({"intent":"support","markerCount":0,"derivedAssets":[]})"),
                 json::DecodeError);
    // Readers take escaped slashes and any whitespace.
    const auto read = json::parse<CaptureContentMetadata>(
        "{ \"eventsPath\" : \"\\/r\\/a.events.jsonl\",\r\n\t\"markerCount\":1, \"derivedAssets\":[] }");
    EXPECT_EQ(read.eventsPath, "/r/a.events.jsonl");
}

TEST(ContentMetadata, ChaptersPayloadIsPrettyWithSortedKeys) {
    const std::vector<Chapter> chapters = {{.startSec = 0, .endSec = 11.999, .title = "Intro"},
                                           {.startSec = 12, .endSec = 45, .title = "Chapter 1"}};
    const auto payload = ChaptersCodec::encode(chapters);
    ASSERT_TRUE(payload);
    // Compares the text to the byte: keys in alphabetical order, two spaces per level, and whole
    // seconds written as 0.0 because the fields are doubles.
    EXPECT_EQ(*payload, "[\n  {\n    \"endSec\": 11.999,\n    \"startSec\": 0.0,\n    \"title\": \"Intro\"\n  },\n"
                        "  {\n    \"endSec\": 45.0,\n    \"startSec\": 12.0,\n    \"title\": \"Chapter 1\"\n  }\n]");
    EXPECT_EQ(json::parse<std::vector<Chapter>>(*payload), chapters);
    EXPECT_EQ(ChaptersCodec::encode({}), "[]");
    // JSON has no way to write infinity, so the result is empty rather than text that can't be
    // read back.
    EXPECT_FALSE(ChaptersCodec::encode({{.endSec = std::numeric_limits<double>::infinity()}}));
    // The byte 0xff never occurs in UTF-8, so this title has no JSON form either.
    EXPECT_FALSE(ChaptersCodec::encode({{.title = "\xff"}}));
    EXPECT_THROW(json::parse<Chapter>(R"({"startSec":0,"title":"Intro"})"), json::DecodeError);
}
