/*
 * Exercises the in-process fake cloud service through the same client calls the app's cloud code
 * uses, so that other tests can rely on how it answers. The fixture supplies the running service,
 * its endpoint, a client and a signed-in session, and the tests follow a flow from the first
 * request to its last reply: sign-in, connections, uploads, shares. Values from one reply, such as
 * a poll token, an upload id or a share address, feed the next call, so the order of the requests
 * matters. Refusals are read either from the returned status or from the error the client throws,
 * depending on which client method is called.
 */
#include "CloudTestSupport.h"

#include "platform/crypto/Crypto.h"

#include <gtest/gtest.h>

using namespace brimlark;
using brimlark::testing::cloudErrorOf;
using brimlark::testing::FakeCloudTest;

namespace {

// "BLCAP2\n", the header's length (big-endian, 32 bits), the header, the file's bytes.
std::string framedCapture(const std::string& shareId, const std::string& media) {
    // sizeBytes is taken from the media itself, so a frame built here agrees with its own header
    // until a test alters it.
    const std::string header = json::dumpCompact(
        {{"version", 2},
         {"format", "binary-v2"},
         {"share", {{"id", shareId}, {"visibility", "public"}}},
         {"media", {{"fileName", "Brimlark-Recording.mp4"}, {"sizeBytes", media.size()}}}});
    std::string body = "BLCAP2\n";
    // The highest byte goes first: a header of 291 bytes (0x0123) is written as 00 00 01 23. The
    // mask keeps one byte per step, and the cast lets zero bytes be appended like any others.
    for (int shift : {24, 16, 8, 0}) body += static_cast<char>((header.size() >> shift) & 0xFF);
    return body + header + media;
}

const std::string kShareId(40, 'a');

} // namespace

// Plays both sides of a browser sign-in: the app starts an attempt and polls with its token, while
// a plain GET of authUrl stands for the user's approval. The poll must say pending before that GET
// and hand over a session after it.
TEST_F(FakeCloudTest, BrowserSignInGivesASessionUntilItIsRevoked) {
    const auto start =
        client.jsonRequest(endpoint, "/v1/auth/device/start", json::Json{{"provider", "github"}}, "").json;
    const std::string pollToken = start["pollToken"], authUrl = start["authUrl"];
    EXPECT_EQ(start["provider"], "github");
    EXPECT_TRUE(parseISO8601(start["expiresAt"].get<std::string>()));
    const json::Json poll = {{"pollToken", pollToken}};
    EXPECT_EQ(client.jsonRequest(endpoint, "/v1/auth/device/poll", poll, "").json["pending"], true);

    EXPECT_EQ(client.request("GET", authUrl, std::nullopt, {}).statusCode, 200);  // what the browser does
    const auto done = client.jsonRequest(endpoint, "/v1/auth/device/poll", poll, "").json;
    EXPECT_EQ(done["pending"], false);
    EXPECT_EQ(done["user"]["provider"], "github");
    EXPECT_TRUE(parseISO8601(done["expiresAt"].get<std::string>()));
    // Replaces the fixture's token, so the signed calls below prove that the session just issued
    // works, and later that revoking it ends it.
    session.token = done["sessionToken"];
    EXPECT_EQ(client.signedGETRequest(endpoint, "/v1/integrations/status", session).statusCode, 200);

    client.jsonRequest(endpoint, "/v1/auth/revoke", json::Json::object(), session.token);
    const auto refused = client.signedGETRequest(endpoint, "/v1/integrations/status", session);
    EXPECT_EQ(refused.statusCode, 401);
    EXPECT_EQ(refused.json["error"], "Sign in to Brimlark Cloud to continue.");
    // The attempt is used up.
    EXPECT_EQ(cloudErrorOf([&] { client.jsonRequest(endpoint, "/v1/auth/device/poll", poll, ""); })->statusCode(),
              404);
}

TEST_F(FakeCloudTest, RefusesUnsignedCallsAndBodiesThatAreNotObjects) {
    // A default-made session has no sign-in behind it, so the routes must answer 401 before they
    // do any work.
    const CloudAuthSession unsigned_{};
    for (const char* route : {"/v1/integrations/status", "/v1/dashboard/branding", "/v1/integrations/slack/channels"})
        EXPECT_EQ(client.signedGETRequest(endpoint, route, unsigned_).statusCode, 401) << route;
    // Sent with the raw request method, because the JSON helpers could not produce an empty or
    // malformed body. "[]" is valid JSON and is still refused, since only an object will do.
    for (const char* body : {"", "[]", "not json"}) {
        const auto reply = client.request("POST", endpoint + "/v1/library/read", std::string(body),
                                          CloudClient::bearerHeaders(session.token));
        EXPECT_EQ(reply.statusCode, 400) << body;
        EXPECT_EQ(reply.json["error"], "The request body is not a JSON object.");
    }
    // Uses the valid session, so that a missing sign-in cannot be the reason for the refusal.
    EXPECT_EQ(client.signedGETRequest(endpoint, "/v1/nowhere", session).statusCode, 404);
}

TEST_F(FakeCloudTest, IntegrationsAskForAConnectionUntilConnected) {
    const auto before = client.signedGETRequest(endpoint, "/v1/integrations/github/repos", session);
    EXPECT_EQ(replyBool(before.json, "ok"), false);
    EXPECT_EQ(replyBool(before.json, "needsConnection"), true);
    const json::Json post = {{"provider", "slack"}, {"shareUrl", "https://x/v/abc"}, {"title", "T"},
                             {"message", ""}, {"target", {{"channelId", "C001"}}}};
    // This variant hands back the needsConnection reply for inspection. The same post is sent
    // again once Slack is connected, so the connection is the only thing that differs between the
    // two outcomes.
    const auto unconnected =
        client.signedJSONObjectRequestAllowingConnection(endpoint, "/v1/integrations/share", post, session);
    EXPECT_EQ(unconnected.json["needsConnection"], true);
    EXPECT_TRUE(replyString(unconnected.json, "authUrl"));

    for (const char* provider : {"github", "slack"}) {
        // Starting OAuth needs the session, but the GET that approves it carries no headers, so
        // the address alone has to identify what is being approved.
        const auto oauth = client.signedJSONObjectRequest(endpoint, "/v1/integrations/oauth/start",
                                                          {{"provider", provider}}, session);
        client.request("GET", oauth.json["authUrl"], std::nullopt, {});  // approved in the browser
    }
    const auto repos = client.signedGETRequest(endpoint, "/v1/integrations/github/repos", session).json;
    EXPECT_EQ(repos["repos"][0]["fullName"], "brimlark/demo");
    const auto status = client.signedGETRequest(endpoint, "/v1/integrations/status", session).json;
    EXPECT_EQ(status["connections"].size(), 2u);
    const auto shared = client.signedJSONObjectRequest(endpoint, "/v1/integrations/share", post, session);
    EXPECT_TRUE(replyString(shared.json, "externalUrl"));
}

// Takes one share through its life: uploaded whole, edited by its id and by its link code, refused
// to another account, then uploaded again in parts under the same id.
TEST_F(FakeCloudTest, UploadsMakeSharesOnlyTheirOwnerEdits) {
    const auto upload = client.request(
        "POST", endpoint + "/v1/uploads", framedCapture(kShareId, "movie bytes"),
        CloudClient::bearerHeaders(session.token, {{"content-type", "application/vnd.brimlark.encrypted-capture"}}));
    ASSERT_EQ(upload.statusCode, 200) << upload.data;
    EXPECT_EQ(upload.json["shareId"], kShareId);
    const std::string shareUrl = upload.json["shareUrl"];
    // The code is what follows the last slash: an address ending in "/v/abc" gives "abc".
    const std::string code = shareUrl.substr(shareUrl.rfind('/') + 1);

    client.signedJSONObjectRequest(endpoint, "/v1/shares/" + kShareId, {{"tags", {"demo", "bug"}}}, session);
    const auto visibility =
        client.request("PATCH", endpoint + "/v1/shares/by-code/" + code, R"({"visibility":"team","teamId":"T1"})",
                       CloudClient::bearerHeaders(session.token, {{"content-type", "application/json"}}));
    EXPECT_EQ(visibility.json["visibility"], "team");
    EXPECT_EQ(visibility.json["teamId"], "T1");

    const auto stranger = brimlark::testing::usableSession("someone-else");
    // The share exists, yet another account gets the same words as for a missing one, so the reply
    // does not reveal that the id is in use.
    EXPECT_EQ(cloudErrorOf([&] {
                  client.signedJSONObjectRequest(endpoint, "/v1/shares/" + kShareId, {{"tags", json::Json::array()}},
                                                 stranger);
              })->message(),
              "Share not found.");

    // A body that is not a framed capture.
    const auto broken = client.request(
        "POST", endpoint + "/v1/uploads", "BLCAP2\n\xFF\xFF\xFF\xFF{}",
        CloudClient::bearerHeaders(session.token, {{"content-type", "application/vnd.brimlark.encrypted-capture"}}));
    // The four FF bytes announce a header of 4,294,967,295 bytes while only the two bytes "{}"
    // follow, so the length must be checked against what was received.
    EXPECT_EQ(broken.statusCode, 400);

    // The same share in parts.
    const std::string body = framedCapture(kShareId, "more movie bytes");
    // The size and hash announced here cover the whole framed body, not just the media, because
    // that is what the joined parts must add up to.
    const auto created = client.signedJSONObjectRequest(
        endpoint, "/v1/uploads/multipart/create",
        {{"version", 1}, {"format", "binary-v2"}, {"bodySizeBytes", body.size()},
         {"bodySha256", platform::hexString(platform::Sha256::digest(body))},
         {"envelope", {{"share", {{"id", kShareId}}}}}},
        session);
    const std::string uploadId = created.json["uploadId"];
    json::Json parts = json::Json::array();
    for (int number : {1, 2}) {
        // The cut falls inside the frame's prefix: part 1 holds the 7 marker bytes and 3 of the 4
        // length bytes, and part 2 begins with the last one. The framing can therefore be read
        // only after the parts are joined in order.
        const std::string chunk = number == 1 ? body.substr(0, 10) : body.substr(10);
        const auto part = client.request("PUT",
                                         endpoint + "/v1/uploads/multipart/part?shareId=" + kShareId +
                                             "&uploadId=" + uploadId + "&partNumber=" + std::to_string(number),
                                         chunk, CloudClient::bearerHeaders(session.token));
        // What the service returned for the part is passed back unchanged when the upload is
        // completed.
        parts.push_back(part.json["part"]);
    }
    const auto completed = client.signedJSONObjectRequest(
        endpoint, "/v1/uploads/multipart/complete",
        {{"shareId", kShareId}, {"uploadId", uploadId}, {"bodySizeBytes", body.size()}, {"parts", parts}}, session);
    EXPECT_EQ(completed.json["shareId"], kShareId);
}

// The fake keeps what it was sent and refuses a body whose hash or framing disagrees.
TEST_F(FakeCloudTest, CompletedUploadsAreCheckedAndKept) {
    const std::string body = framedCapture(kShareId, "movie bytes in parts");
    // Runs a whole one-part upload and returns the reply to its completion, refused or not. The
    // announced hash is a separate argument, so a caller can make it disagree with the bytes sent.
    const auto upload = [&](const std::string& announcedSha256, const std::string& sent) {
        const auto created = client.signedJSONObjectRequest(
            endpoint, "/v1/uploads/multipart/create",
            {{"bodySizeBytes", sent.size()}, {"bodySha256", announcedSha256}, {"envelope", {{"share", {{"id", kShareId}}}}}},
            session);
        const std::string uploadId = created.json["uploadId"];
        client.request("PUT", endpoint + "/v1/uploads/multipart/part?uploadId=" + uploadId + "&partNumber=1", sent,
                       CloudClient::bearerHeaders(session.token));
        return client.signedJSONObjectRequestAllowingConnection(
            endpoint, "/v1/uploads/multipart/complete", {{"uploadId", uploadId}, {"parts", {{{"partNumber", 1}}}}}, session);
    };
    const std::string sha256 = platform::hexString(platform::Sha256::digest(body));
    // 64 digits is the right length for a SHA-256 in hex, so the value is refused for not matching
    // and not for its form.
    EXPECT_EQ(upload(std::string(64, '0'), body).json["error"], "The body's SHA-256 is not the one the upload announced.");
    std::string shortMedia = body;
    shortMedia.pop_back();
    // The hash is computed from the shortened body and so matches it, which leaves the framing as
    // the only thing wrong: the header says 20 media bytes and 19 arrive.
    EXPECT_EQ(upload(platform::hexString(platform::Sha256::digest(shortMedia)), shortMedia).statusCode, 400)
        << "one media byte fewer than the header says";
    // Neither refused body may be kept; otherwise the count of one below would not hold.
    EXPECT_TRUE(service.uploads().empty());

    ASSERT_EQ(upload(sha256, body).statusCode, 200);
    ASSERT_EQ(service.uploads().size(), 1u);
    EXPECT_EQ(service.uploads()[0].readBody(), body);
    EXPECT_EQ(service.uploads()[0].bodySha256, sha256);
    EXPECT_EQ(service.uploads()[0].partCount, 1u);
}

TEST_F(FakeCloudTest, ATakenPortIsRefusedRatherThanShared) {
    const auto port = std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
    fakecloud::FakeCloudService second;
    // The fixture's service is still listening on this port, so the second one must fail to start
    // instead of taking some of its connections.
    EXPECT_THROW(second.start(port), std::runtime_error);
}
