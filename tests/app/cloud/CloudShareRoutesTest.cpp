/*
 * Drives the client's share edits (tags, transcript, visibility) and its reading of short codes
 * from links. For an edit, a test scripts the fake's reply to a method and route, calls the
 * client, then looks at the last request received or at the cloud error thrown. The script has to
 * be in place before the call, since an edit of a share the fake does not know ends in a 404. The
 * link test needs no service.
 */
#include "CloudTestSupport.h"

using namespace brimlark;
using brimlark::testing::cloudErrorOf;
using brimlark::testing::FakeCloudTest;
using Case = CloudClientError::Case;

namespace {
const std::string kRouteShareId = "0123456789abcdef0123456789abcdef01234567";
}

TEST_F(FakeCloudTest, ShareEditsSendTheirMethodRouteAndBody) {
    service.script("POST", "/v1/shares/" + kRouteShareId, {.body = R"({"ok":true})"});
    client.updateShareTags(endpoint, session, kRouteShareId, {"bug", "ui"});
    auto sent = lastRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.rawPath, "/v1/shares/" + kRouteShareId);
    EXPECT_EQ(sent.headers["authorization"], "Bearer token-for-tests");
    EXPECT_EQ(sent.headers["content-type"], "application/json");
    // Both sides are parsed, so the order of keys and the spacing do not matter here.
    EXPECT_EQ(json::Json::parse(sent.body), json::Json::parse(R"({"tags":["bug","ui"]})"));

    // Unlike the tags route, this one puts the session's account key before the share id.
    const std::string transcriptRoute = "/v1/shares/acct-1/" + kRouteShareId + "/transcript";
    service.script("POST", transcriptRoute, {.body = R"({"ok":true})"});
    client.storeShareTranscript(endpoint, session, kRouteShareId,
                                {{.startMs = 0, .endMs = 1500, .text = "Hello", .speaker = "Sam"},
                                 {.startMs = 1500, .endMs = 3000, .text = "there"}},
                                " Greeting ");
    sent = lastRequest();
    EXPECT_EQ(sent.rawPath, transcriptRoute);
    // The second segment has no speaker and so no such key, and the summary keeps its outer
    // spaces.
    EXPECT_EQ(json::Json::parse(sent.body), json::Json::parse(R"({"segments":[
        {"startMs":0,"endMs":1500,"text":"Hello","speaker":"Sam"},
        {"startMs":1500,"endMs":3000,"text":"there"}], "summary":" Greeting "})"));
    client.storeShareTranscript(endpoint, session, kRouteShareId, {}, "");
    // An empty summary is left out, while an empty segment list is still sent as an array.
    EXPECT_EQ(lastRequest().body, R"({"segments":[]})");

    service.script("PATCH", "/v1/shares/by-code/abc123", {.body = R"({"ok":true})"});
    const auto confirmed = client.updateShareVisibility(endpoint, session, "abc123", "Public", "");
    sent = lastRequest();
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(sent.rawPath, "/v1/shares/by-code/abc123");
    EXPECT_EQ(sent.headers["content-type"], "application/json");
    EXPECT_EQ(sent.headers["authorization"], "Bearer token-for-tests");
    // "Public" with a capital is not a known visibility and goes out as "unlisted"; an empty team
    // id is sent, not left out.
    EXPECT_EQ(json::Json::parse(sent.body), json::Json::parse(R"({"visibility":"unlisted","teamId":""})"));
    // A success without members confirms what was sent.
    EXPECT_EQ(confirmed, (CloudShareVisibility{"unlisted", ""}));
}

TEST_F(FakeCloudTest, IdsStayInsideTheirRoute) {
    // Each id holds a character that would change the route if sent as it is: a slash adds a
    // component, ".." climbs one up, "?" and "#" end the path. The dots are encoded too, although
    // a URL allows them unencoded.
    const std::pair<const char*, const char*> ids[] = {
        {"a/b", "a%2Fb"}, {"..", "%2E%2E"}, {"x?tags=1", "x%3Ftags%3D1"}, {"c#d", "c%23d"}};
    for (const auto& [id, segment] : ids) {
        // The fake looks the decoded id up as one share and finds none.
        auto error = cloudErrorOf([&] { client.updateShareTags(endpoint, session, id, {}); });
        // The raw path is compared, because in a decoded one "a%2Fb" and "a/b" would look the
        // same.
        EXPECT_EQ(lastRequest().rawPath, std::string("/v1/shares/") + segment) << id;
        ASSERT_TRUE(error) << id;
        EXPECT_EQ(error->message(), "Share not found.") << id;

        auto keyed = session;
        // The account key is a route component as well, so it gets the same awkward text and must
        // be encoded in the same way.
        keyed.accountKey = id;
        error = cloudErrorOf([&] { client.storeShareTranscript(endpoint, keyed, id, {}, ""); });
        EXPECT_EQ(lastRequest().rawPath, std::string("/v1/shares/") + segment + "/" + segment + "/transcript");
        EXPECT_EQ(error->statusCode(), 404) << id;

        error = cloudErrorOf([&] { client.updateShareVisibility(endpoint, session, id, "public", ""); });
        EXPECT_EQ(lastRequest().rawPath, std::string("/v1/shares/by-code/") + segment);
        EXPECT_EQ(error->statusCode(), 404) << id;
    }
}

TEST_F(FakeCloudTest, ShareEditRepliesAreJudgedWithEachRoutesText) {
    // The values index `paths` and `methods` below, so the three have to keep the same order.
    enum Route { tags, transcript, visibility };
    struct Row {
        Route route;
        int status;
        const char* body;
        const char* failure;  // null: success
    };
    // A 2xx reply fails when its "ok" is false or 0, but a 204 without a body succeeds. The
    // service's own error text comes first. Without one the route's text is used, and an empty one
    // gives the general text with the status, as in the 400 row.
    const Row rows[] = {
        {tags, 500, "", "Could not update tags."},
        {tags, 200, R"({"ok":false})", "Could not update tags."},
        {tags, 403, R"({"error":"This share belongs to another account."})", "This share belongs to another account."},
        {tags, 204, "", nullptr},
        {transcript, 200, R"({"ok":0})", "Could not store transcript."},
        {transcript, 409, R"({"ok":false,"needsConnection":true})", "Could not store transcript."},
        {visibility, 404, R"({"ok":false})", "Visibility update failed."},
        {visibility, 400, R"({"error":""})", "Upload failed with HTTP 400."},
    };
    const std::string paths[] = {"/v1/shares/" + kRouteShareId, "/v1/shares/acct-1/" + kRouteShareId + "/transcript",
                                 "/v1/shares/by-code/abc"};
    const char* methods[] = {"POST", "POST", "PATCH"};
    for (const auto& row : rows) {
        // Several rows share a route, so each sets its own reply just before its call.
        service.script(methods[row.route], paths[row.route], {.status = row.status, .body = row.body});
        const auto error = cloudErrorOf([&] {
            if (row.route == tags) client.updateShareTags(endpoint, session, kRouteShareId, {"x"});
            if (row.route == transcript) client.storeShareTranscript(endpoint, session, kRouteShareId, {}, "");
            if (row.route == visibility) client.updateShareVisibility(endpoint, session, "abc", "team", "T1");
        });
        if (!row.failure) {
            EXPECT_FALSE(error) << row.body;
            continue;
        }
        ASSERT_TRUE(error) << row.body;
        EXPECT_EQ(error->kind(), Case::httpFailure);
        // A refusal inside a 200 reply is still an HTTP failure and keeps 200 as its status.
        EXPECT_EQ(error->statusCode(), row.status);
        EXPECT_EQ(error->message(), row.failure) << row.body;
    }

    // The service's confirmation wins over what was sent, member by member.
    service.script("PATCH", "/v1/shares/by-code/abc", {.body = R"({"ok":true,"visibility":"team","teamId":7})"});
    // "team" replaces the "private" that was sent, but the id 7 is not a string, so the "T1" sent
    // stays.
    EXPECT_EQ(client.updateShareVisibility(endpoint, session, "abc", "private", "T1"),
              (CloudShareVisibility{"team", "T1"}));
}

TEST_F(FakeCloudTest, VisibilityNeedsASessionAndACodeBeforeSending) {
    auto expired = session;
    // A session with 30 seconds left counts as missing, though it has not ended yet.
    expired.expiresAt = std::chrono::system_clock::now() + std::chrono::seconds(30);
    EXPECT_EQ(cloudErrorOf([&] { client.updateShareVisibility(endpoint, expired, "abc", "public", ""); })->kind(),
              Case::missingAuthSession);
    EXPECT_EQ(cloudErrorOf([&] { client.updateShareVisibility(endpoint, session, "", "public", ""); })->kind(),
              Case::invalidEndpoint);
    // The fixture starts a new fake for each test, so an empty list shows that both calls were
    // refused before anything was sent.
    EXPECT_TRUE(service.requests().empty());
}

TEST(CloudShareLinks, ShortCodeIsTheComponentAfterV) {
    // The "v" may stand deeper in the path but must be lower case. A trailing slash, the query and
    // the fragment do not count. The code is decoded, so "a%20b" gives "a b", and "%2E%2E" is
    // refused as the ".." it stands for.
    const std::pair<const char*, std::optional<std::string>> rows[] = {
        {"https://cloud.brimlark.app/v/abc123", "abc123"},
        {"https://cloud.brimlark.app/v/abc123/", "abc123"},
        {"https://cloud.brimlark.app/share/v/abc123?x=1#key=", "abc123"},
        {"https://cloud.brimlark.app/v/a%20b", "a b"},
        {"https://cloud.brimlark.app/v", std::nullopt},
        {"https://cloud.brimlark.app/v/", std::nullopt},
        {"https://cloud.brimlark.app/x/abc123", std::nullopt},
        {"https://cloud.brimlark.app/V/abc123", std::nullopt},
        {"https://cloud.brimlark.app/v/.", std::nullopt},
        {"https://cloud.brimlark.app/v/%2E%2E", std::nullopt},
        {"", std::nullopt},
        {"http://[broken/v/abc", std::nullopt},
    };
    for (const auto& [link, code] : rows) EXPECT_EQ(CloudClient::shortCode(link), code) << link;
}
