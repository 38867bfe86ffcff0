/*
 * Exercises the cloud client from its static checks up to whole calls over loopback. Endpoint,
 * session and error-text tests need no server; the request and reply tests script a fake service,
 * make a call, then look at what was sent or how the reply was judged. Failures are mostly caught
 * as values through cloudErrorOf, so a test can compare the case, status and message. A raw socket
 * server covers a peer that does not speak HTTP, and the last test sends a call through the worker
 * pool and waits for its reply on the main thread.
 */
#include "CloudTestSupport.h"

#include "app/core/MainThreadTestSupport.h"
#include "app/core/SharedUtilities.h"
#include "app/core/WorkerPool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>
#include <variant>

using namespace brimlark;
using brimlark::testing::FakeCloudTest;
using Case = CloudClientError::Case;
using fakecloud::ScriptedReply;
using brimlark::testing::cloudErrorOf;

namespace {

// One loopback connection answered with bytes that are not HTTP.
class RawReplyServer {
public:
    // The port is left at zero, so the system picks a free one and getsockname reads it back.
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // returns, even if accept has not been reached yet.
    explicit RawReplyServer(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Goes in as the size of the buffer and comes back as the size written, hence a variable
        // and not a constant.
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback socket");
        port_ = ntohs(address.sin_port);
        // The thread uses this object's members through this, so reply_ and listener_ must be set
        // before it starts and the object must stay where it is until the thread is joined.
        thread_ = std::thread([this] {
            // Blocks until the one client arrives. It also returns, with a negative value, when
            // the destructor shuts the listener down before anyone has connected.
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            // The request is read and thrown away. Closing a socket with unread input can reset
            // the connection, and the client might then lose the reply. MSG_NOSIGNAL keeps a
            // client that has already gone from ending the test process with SIGPIPE.
            char request[4096];
            (void)::recv(connection, request, sizeof request, 0);
            (void)::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(connection);
        });
    }
    // Shutting down comes first because it wakes a thread still blocked in accept; without that,
    // the join would wait for ever when no client came. The join must finish before the members
    // the thread reads are destroyed.
    ~RawReplyServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

} // namespace

TEST(CloudEndpoint, NormalisesOrRefusesEachForm) {
    // A string means the endpoint is accepted in that normalised form; a Case means it is refused
    // with that error.
    struct Row {
        const char* endpoint;
        std::variant<std::string, Case> expected;
    };
    const Row rows[] = {
        {"  https://cloud.example.com///  ", std::string("https://cloud.example.com")},
        {"\nhttps://cloud.example.com/base/\n", std::string("https://cloud.example.com/base")},
        {"http://localhost", std::string("http://localhost")},
        {"http://localhost:8765/", std::string("http://localhost:8765")},
        {"http://127.0.0.1:8765", std::string("http://127.0.0.1:8765")},
        {"http://cloud.example.com", Case::insecureEndpoint},
        {"http://localhost.example.com", Case::insecureEndpoint},
        {"http://127.0.0.2", Case::insecureEndpoint},
        {"http://localhost@cloud.example.com", Case::insecureEndpoint},
        {"ftp://cloud.example.com", Case::insecureEndpoint},
        {"", Case::missingEndpoint},
        {" \t\n ", Case::missingEndpoint},
        {"cloud.example.com", Case::invalidEndpoint},
        {"https://", Case::invalidEndpoint},
        {"https://cloud example.com", Case::invalidEndpoint},
    };
    for (const auto& row : rows) {
        // Stays empty when the call throws, so an accepted row that is wrongly refused shows up as
        // a mismatch and not as a crash.
        std::optional<std::string> normalised;
        const auto error = cloudErrorOf([&] { normalised = CloudClient::normalizeEndpoint(row.endpoint); });
        if (const auto* expected = std::get_if<std::string>(&row.expected)) {
            EXPECT_EQ(normalised, *expected) << row.endpoint;
        } else {
            // Must be an ASSERT, since the next line dereferences the error.
            ASSERT_TRUE(error) << row.endpoint;
            EXPECT_EQ(error->kind(), std::get<Case>(row.expected)) << row.endpoint;
        }
    }
    // The endpoint's trailing slash and the route's leading slash become one, and the query is
    // kept unescaped.
    EXPECT_EQ(CloudClient::routeURL("https://cloud.example.com/", "/v1/shares/a?b=c"),
              "https://cloud.example.com/v1/shares/a?b=c");
    EXPECT_EQ(cloudErrorOf([] { CloudClient::routeURL("https://cloud.example.com", "/v1/a b"); })->kind(),
              Case::invalidEndpoint);
}

TEST(CloudEndpoint, IdsBecomeSinglePathSegments) {
    // A slash inside an id must not open a new segment, and an id that is only dots must not be
    // taken as a step within the path, so both are encoded; the dot in x.y stays. Encoding works
    // on bytes: the two UTF-8 bytes of é give two escapes.
    const std::pair<const char*, const char*> rows[] = {
        {"3f2a9c-Share_01~x.y", "3f2a9c-Share_01~x.y"},
        {"a/b", "a%2Fb"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"a b?c#d%", "a%20b%3Fc%23d%25"},
        {"\xC3\xA9", "%C3%A9"},
    };
    for (const auto& [id, segment] : rows) EXPECT_EQ(percentEncodedPathSegment(id), segment) << id;
}

TEST(CloudClientError, EveryCaseHasItsText) {
    // These cases carry no data of their own, so the kind alone is enough to build them.
    const std::pair<Case, const char*> fixed[] = {
        {Case::missingEndpoint, "Set the Cloudflare upload endpoint first."},
        {Case::insecureEndpoint, "Cloudflare upload endpoint must use HTTPS."},
        {Case::invalidEndpoint, "Cloudflare upload endpoint is invalid."},
        {Case::missingCapture, "Missing capture to upload."},
        {Case::missingAuthSession, "Sign in with Apple or Google to upload to Brimlark Cloud."},
        {Case::invalidHTTPResponse, "Brimlark Cloud returned an invalid HTTP response."},
        {Case::invalidMultipartPartSize, "Invalid multipart upload part size."},
        {Case::emptyCaptureFile, "The capture file is empty or unreadable."},
        {Case::missingDashboardKey, "Missing Brimlark Cloud library key."},
        {Case::corruptCloudLibrary, "Your Brimlark Cloud library could not be decrypted with this account's key."},
    };
    for (const auto& [kind, text] : fixed) {
        const CloudClientError error(kind);
        EXPECT_EQ(error.message(), text);
        EXPECT_EQ(userFacingError(error), text);
        // The code is the enumerator's numeric value, so renumbering Case changes the codes that
        // callers see.
        EXPECT_EQ(error.code(), static_cast<long>(kind));
    }
    // The status only builds the fallback text; a message from the server, when not empty,
    // replaces it whole.
    EXPECT_EQ(CloudClientError::httpFailure(503, "").message(), "Upload failed with HTTP 503.");
    EXPECT_EQ(CloudClientError::httpFailure(503, "Down for maintenance.").message(), "Down for maintenance.");
    EXPECT_EQ(CloudClientError::integrationNeedsConnection("Slack", "https://x/oauth", "").message(),
              "Connect Slack to Brimlark, then retry.");
    EXPECT_EQ(CloudClientError::integrationNeedsConnection("Slack", "https://x/oauth", "Reconnect.").message(),
              "Reconnect.");
    // An HTTP failure needs a status, so building one from the bare kind is a programming error
    // and throws; httpFailure() is the way to make it.
    EXPECT_THROW(CloudClientError{Case::httpFailure}, std::logic_error);
}

TEST(CloudSession, IsUsableOnlyWithATokenAndMoreThanAMinuteLeft) {
    // Taken once and passed to both checks, so the limit does not depend on how fast the test
    // runs: 61 seconds left is usable, exactly 60 is not.
    const Date now = std::chrono::system_clock::now();
    auto session = brimlark::testing::usableSession();
    const std::pair<std::chrono::seconds, bool> rows[] = {
        {std::chrono::seconds(61), true}, {std::chrono::seconds(60), false}, {std::chrono::seconds(-5), false}};
    for (const auto& [left, usable] : rows) {
        session.expiresAt = now + left;
        EXPECT_EQ(CloudClient::sessionIsUsable(session, now), usable) << left.count();
        // checkSession must throw in just the rows where sessionIsUsable says no.
        EXPECT_EQ(cloudErrorOf([&] { CloudClient::checkSession(session, now); }).has_value(), !usable);
    }
    // An hour is ample, which leaves the empty token as the only reason to refuse.
    session.expiresAt = now + std::chrono::hours(1);
    session.token.clear();
    EXPECT_EQ(cloudErrorOf([&] { CloudClient::checkSession(session, now); })->kind(), Case::missingAuthSession);
}

TEST_F(FakeCloudTest, EachShapeSendsItsMethodHeadersAndBody) {
    // The endpoint ends in a slash and the route starts with one, yet the path must arrive with a
    // single slash.
    client.signedJSONObjectRequest(endpoint + "/", "/v1/telemetry", {{"b", 1}, {"a", "x"}}, session);
    auto sent = lastRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/telemetry");
    EXPECT_EQ(sent.headers["content-type"], "application/json");
    EXPECT_EQ(sent.headers["authorization"], "Bearer token-for-tests");
    // Compared after parsing, so the order of the members does not matter here.
    EXPECT_EQ(json::Json::parse(sent.body), json::Json({{"a", "x"}, {"b", 1}}));

    client.signedGETRequest(endpoint, "/v1/integrations/status", session);
    sent = lastRequest();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.headers["accept"], "application/json");
    EXPECT_EQ(sent.headers["authorization"], "Bearer token-for-tests");
    EXPECT_TRUE(sent.body.empty());

    // Records go with their keys sorted.
    client.signedJSONRequest(endpoint, "/v1/library/write", json::Json{{"library", {{"z", 1}, {"m", 2}}}}, session);
    // Compared as raw text, since parsing would hide the order of the keys.
    EXPECT_EQ(lastRequest().body, R"({"library":{"m":2,"z":1}})");

    // An empty token sends no authorisation at all.
    client.jsonRequest(endpoint, "/v1/auth/device/start", json::Json::object(), "");
    sent = lastRequest();
    // Counted and not indexed, because indexing would give an empty string for a missing header
    // and could not tell it from an empty one.
    EXPECT_EQ(sent.headers.count("authorization"), 0u);
    EXPECT_EQ(sent.body, "{}");

    // The record is encoded before the endpoint is looked at; the signed form looks first.
    const json::Json unencodable = {{"n", std::nan("")}};
    // NaN has no JSON form and the endpoint is empty too, so whichever error comes out shows which
    // check ran first.
    EXPECT_THROW(client.jsonRequest("", "/v1/auth/device/start", unencodable, ""), json::EncodeError);
    EXPECT_EQ(cloudErrorOf([&] { client.signedJSONRequest("", "/v1/library/write", unencodable, session); })->kind(),
              Case::missingEndpoint);
}

TEST_F(FakeCloudTest, RepliesAreJudgedByTheSuccessRule) {
    struct Row {
        int status;
        const char* body;
        std::optional<std::string> failure;  // none: a success
    };
    // A reply fails when its status is outside the 200 range or its ok reads as false, which 0
    // does but 2 and the string "false" do not. A string in error becomes the message; a missing
    // or non-string one gives "Request failed". An empty string still counts as a string and
    // reaches the error's own fallback, hence "Upload failed" in the third row. A body that does
    // not parse leaves the decision to the status.
    const Row rows[] = {
        {200, R"({"ok":false})", "Request failed with HTTP 200."},
        {200, R"({"ok":false,"error":"Quota used up."})", "Quota used up."},
        {200, R"({"ok":false,"error":""})", "Upload failed with HTTP 200."},
        {200, R"({"ok":false,"error":42,"message":"not this"})", "Request failed with HTTP 200."},
        {200, R"({"ok":0})", "Request failed with HTTP 200."},
        {200, R"({"ok":1})", std::nullopt},
        {200, R"({"ok":"false"})", std::nullopt},
        {200, R"({"ok":2})", std::nullopt},
        {204, "", std::nullopt},
        {200, "[1,2,3]", std::nullopt},
        {200, R"({"size": 1e999})", std::nullopt},  // beyond any double: not JSON, so the status decides
        {200, R"({"ok": tr)", std::nullopt},
        {500, "<html><body>Bad gateway</body></html>", "Request failed with HTTP 500."},
        {401, R"({"error":"Sign in again."})", "Sign in again."},
        {302, "", "Request failed with HTTP 302."},
        {404, R"({"ok":true})", "Request failed with HTTP 404."},
    };
    for (const auto& row : rows) {
        service.script("POST", "/v1/ai/action", {.status = row.status, .body = row.body});
        std::optional<CloudHTTPResponse> reply;
        const auto error =
            cloudErrorOf([&] { reply = client.signedJSONObjectRequest(endpoint, "/v1/ai/action", {}, session); });
        if (!row.failure) {
            ASSERT_TRUE(reply) << row.body;
            EXPECT_EQ(reply->statusCode, row.status);
            // The raw body is kept even when it is not JSON.
            EXPECT_EQ(reply->data, row.body);
            continue;
        }
        ASSERT_TRUE(error) << row.body;
        EXPECT_EQ(error->kind(), Case::httpFailure);
        // A reply refused for its ok member keeps its real status, so this can be 200.
        EXPECT_EQ(error->statusCode(), row.status) << row.body;
        EXPECT_EQ(error->message(), *row.failure) << row.body;
    }

    // Bodies that are not one JSON object leave `json` empty.
    for (const char* body : {"[1,2,3]", R"({"size": 1e999})", "\"text\"", "\xFF\xFE{}"}) {
        service.script("POST", "/v1/ai/action", {.body = body});
        EXPECT_TRUE(client.signedJSONObjectRequest(endpoint, "/v1/ai/action", {}, session).json.empty()) << body;
    }
    // A number past 64 bits is still a number of the object.
    service.script("POST", "/v1/ai/action", {.body = R"({"n": 123456789012345678901234567890, "ok": true})"});
    // The value is about 1.2e29, while 64 bits end near 1.8e19, so it is held as a double and
    // loses its last digits.
    EXPECT_TRUE(client.signedJSONObjectRequest(endpoint, "/v1/ai/action", {}, session).json["n"].is_number_float());

    // The shapes that leave judging to the route return failing replies as they are.
    service.script("POST", "/v1/integrations/share", {.status = 409, .body = R"({"ok":false,"needsConnection":true})"});
    // The same reply would throw from signedJSONObjectRequest; here the caller gets it back and
    // can read needsConnection.
    const auto reply =
        client.signedJSONObjectRequestAllowingConnection(endpoint, "/v1/integrations/share", {}, session);
    EXPECT_EQ(reply.statusCode, 409);
    EXPECT_EQ(replyBool(reply.json, "needsConnection"), true);
}

TEST(CloudReplyMembers, ReadOnlyTheirOwnTypes) {
    const json::Json reply = json::Json::parse(
        R"({"t": true, "f": false, "one": 1, "zero": 0.0, "two": 2, "text": "true", "s": "x", "n": null})");
    // The numbers 1 and 0.0 stand for true and false. Anything else that is not a boolean gives no
    // value, which is different from false.
    const std::pair<const char*, std::optional<bool>> booleans[] = {
        {"t", true}, {"f", false}, {"one", true}, {"zero", false}, {"two", std::nullopt},
        {"text", std::nullopt}, {"n", std::nullopt}, {"absent", std::nullopt}};
    for (const auto& [key, value] : booleans) EXPECT_EQ(replyBool(reply, key), value) << key;
    EXPECT_EQ(replyString(reply, "s"), "x");
    // Numbers are not turned into text, and a null is no value, not an empty string.
    EXPECT_EQ(replyString(reply, "one"), std::nullopt);
    EXPECT_EQ(replyString(reply, "n"), std::nullopt);
}

TEST_F(FakeCloudTest, BrokenTransportsEndInErrorsWithinTheTimeOut) {
    // A body that starts and never ends, and a server that never answers.
    const HTTPSession quick{.timeoutSeconds = 1.5};
    for (auto kind : {ScriptedReply::Kind::neverEnding, ScriptedReply::Kind::stalled}) {
        service.script("GET", "/v1/integrations/status", {.kind = kind});
        try {
            CloudClient(quick).signedGETRequest(endpoint, "/v1/integrations/status", session);
            ADD_FAILURE() << "no time-out";
        } catch (const CloudClientError& e) {
            // A time-out has to surface as a network error, so a cloud error here is a failure of
            // the test.
            ADD_FAILURE() << e.message();
        } catch (const Error& e) {
            EXPECT_EQ(e.domain(), kNetworkErrorDomain);
            EXPECT_EQ(e.message(), "The request timed out. Check your internet connection and try again.");
        }
    }

    // A reply larger than the transport reads.
    const HTTPSession small{.timeoutSeconds = 10, .maximumReplyBytes = 1024};
    // The body is valid JSON after 65536 spaces, 65538 bytes against a limit of 1024, so its size
    // is the only ground for refusing it.
    service.script("GET", "/v1/dashboard/branding", {.body = std::string(64 * 1024, ' ') + "{}"});
    try {
        CloudClient(small).signedGETRequest(endpoint, "/v1/dashboard/branding", session);
        ADD_FAILURE() << "a reply past the limit was read";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "The server's reply is too large.");
    }

    // A peer that answers in something other than HTTP.
    RawReplyServer notHTTP("SSH-2.0-OpenSSH_9.2\r\n");
    // The server accepts a single connection, so another call would need a server of its own.
    EXPECT_EQ(cloudErrorOf([&] { client.signedGETRequest(notHTTP.url(), "/v1/integrations/status", session); })
                  ->kind(),
              Case::invalidHTTPResponse);

    // Nothing listening.
    const std::string closed = service.baseURL();
    // The address is read while the service still runs. This step stays last because the earlier
    // ones need the service to answer.
    service.stop();
    try {
        client.signedGETRequest(closed, "/v1/integrations/status", session);
        ADD_FAILURE() << "a stopped service answered";
    } catch (const Error& e) {
        EXPECT_EQ(e.domain(), kNetworkErrorDomain);
        EXPECT_EQ(e.message(), "Could not connect to the server. Check your internet connection and try again.");
    }
}

using CloudOnWorkerTest = brimlark::testing::MainThreadTest;

TEST_F(CloudOnWorkerTest, ACallRunsOnAWorkerAndItsReplyArrivesOnTheMainThread) {
    fakecloud::FakeCloudService service;
    service.start();
    service.connectIntegration("slack");
    QObject receiver;
    std::optional<Outcome<CloudHTTPResponse>> outcome;
    bool onMain = false;
    WorkerPool::shared().runThen(
        &receiver,
        [endpoint = service.baseURL(), session = brimlark::testing::usableSession()]() {
            // Runs on a worker thread, so the endpoint and session are captured by value and
            // nothing is shared with the test body.
            return CloudClient().signedGETRequest(endpoint, "/v1/integrations/status", session);
        },
        [&](Outcome<CloudHTTPResponse> reply) {
            // Only recorded here and checked after the wait. The callback writes to locals by
            // reference, so the test must not leave before it has run.
            onMain = isMainThread();
            outcome = std::move(reply);
        });
    // An ASSERT, because the last line reads the outcome and must not do so if no reply came.
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(outcome->get().json["connections"][0]["provider"], "slack");
}
