#include "app/core/ContentMetadata.h"

#include <gtest/gtest.h>

using namespace brimlark;

TEST(ContentMetadata, RoundTripsAndLeavesAbsentFieldsOut) {
    const CaptureContentMetadata bare{.derivedAssets = {{.kind = ContentAssetKind::fullVideo,
                                                         .status = ContentAssetStatus::ready,
                                                         .path = "/r/Demo.mp4"}}};
    const json::Json written = json::encodeValue(bare);
    EXPECT_EQ(written, json::Json::parse(
                           R"({"markerCount":0,"derivedAssets":[{"kind":"fullVideo","status":"ready","path":"/r/Demo.mp4"}]})"));
    EXPECT_EQ(json::decode<CaptureContentMetadata>(written), bare);

    const CaptureContentMetadata full{.intent = "bugReport", .eventsPath = "/r/Demo.events.jsonl", .markerCount = 3,
                                      .derivedAssets = {{.kind = ContentAssetKind::chapters,
                                                         .status = ContentAssetStatus::comingSoon,
                                                         .payload = "[]"}},
                                      .durationSeconds = 12.5};
    EXPECT_EQ(json::decode<CaptureContentMetadata>(json::encodeValue(full)), full);
}

TEST(ContentMetadata, RequiredKeysAndKnownValuesOnly) {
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
    EXPECT_EQ((ContentAsset{.kind = ContentAssetKind::chapters}.id()), "chapters:-");
}
