// The sign-in routes against the in-process fake, and the links of the
// service's pages that the browser opens.

#include "CloudTestSupport.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;
using Case = CloudClientError::Case;

namespace {

// A fixed clock handed to the client makes the fallback expiries exact: ten minutes for a start,
// thirty days for a session.
const Date kSignInNow = *parseISO8601("2030-01-01T00:00:00Z");

// Takes the expected text from the error itself, so the tables pin the kind of error and not its
// wording.
std::string errorText(Case kind) { return CloudClientError(kind).message(); }

// The result of a call as one line: its value's text, or the error's.
template <class Call>
std::string outcomeOf(Call call) {
    // Turning errors into text lets one table hold successes and failures. The prefix keeps an
    // error apart from a value that reads the same.
    try {
        return call();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace

TEST_F(FakeCloudTest, SignInRoutesSendTheirBodiesWithoutAuthorisation) {
    client.startDeviceSignIn(endpoint, CloudAuthProvider::google);
    EXPECT_EQ(lastRequest().body, R"({"provider":"google"})");
    // Without a provider the member is left out altogether, so the body is "{}" and holds no null.
    const auto started = client.startDeviceSignIn(endpoint, std::nullopt);
    const auto start = lastRequest();
    EXPECT_EQ(start.method, "POST");
    EXPECT_EQ(start.path, "/v1/auth/device/start");
    EXPECT_EQ(start.body, "{}");
    EXPECT_EQ(start.headers.at("content-type"), "application/json");
    // There is no session before sign-in, so neither the start nor the poll may carry a token.
    EXPECT_EQ(start.headers.count("authorization"), 0u);

    EXPECT_TRUE(client.pollDeviceSignIn(endpoint, started.pollToken).pending);
    const auto poll = lastRequest();
    EXPECT_EQ(poll.path, "/v1/auth/device/poll");
    EXPECT_EQ(json::parseDocument(poll.body), (json::Json{{"pollToken", started.pollToken}}));
    EXPECT_EQ(poll.headers.count("authorization"), 0u);

    client.revokeSession(endpoint, "tok-9");
    EXPECT_EQ(lastRequest().path, "/v1/auth/revoke");
    // The token to revoke travels only in the header; the body stays an empty object.
    EXPECT_EQ(lastRequest().body, "{}");
    EXPECT_EQ(lastRequest().headers.at("authorization"), "Bearer tok-9");
}

TEST_F(FakeCloudTest, StartRepliesAreReadWithTheirFallbacks) {
    // Left without braces so that each row can add members of its own before closing the object.
    const std::string page = R"("authUrl":"https://cloud.brimlark.test/device/1","pollToken":"p1")";
    const std::string tenMinutes = "2030-01-01T00:10:00.000Z";
    // A provider is taken only in its exact spelling, so "GitHub" and 7 both give "-". An expiry
    // that is empty, unreadable, not a string or in a far-off year falls back to ten minutes from
    // now, and sign-in goes on. The page's address and the poll token have no fallback: without
    // either as a string the reply is invalid. An "ok" of false fails a 200, and a 503 fails even
    // with a complete page.
    const struct {
        int status;
        std::string body;
        std::string expected;  // provider|expiry, or the error
    } cases[] = {
        {200, "{" + page + R"(,"provider":"github","expiresAt":"2030-01-01T00:05:00.250Z"})",
         "github|2030-01-01T00:05:00.250Z"},
        {200, "{" + page + R"(,"provider":"apple","expiresAt":"2030-01-01T00:05:00Z"})", "apple|2030-01-01T00:05:00.000Z"},
        {200, "{" + page + R"(,"provider":"GitHub","expiresAt":""})", "-|" + tenMinutes},
        {200, "{" + page + R"(,"provider":7,"expiresAt":"next week"})", "-|" + tenMinutes},
        {200, "{" + page + R"(,"expiresAt":1893456600})", "-|" + tenMinutes},
        {200, "{" + page + R"(,"expiresAt":"99999-01-01T00:00:00Z"})", "-|" + tenMinutes},
        {200, "{" + page + R"(,"expiresAt":"9999-12-31T23:59:59Z"})", "-|" + tenMinutes},
        {200, "{" + page + R"(,"expiresAt":"0001-01-01T00:00:00Z"})", "-|" + tenMinutes},
        {200, R"({"pollToken":"p1"})", "error: " + errorText(Case::invalidHTTPResponse)},
        {200, R"({"authUrl":"https://cloud.brimlark.test/d","pollToken":5})", "error: " + errorText(Case::invalidHTTPResponse)},
        {200, "<html>signed in</html>", "error: " + errorText(Case::invalidHTTPResponse)},
        {200, "[1,2]", "error: " + errorText(Case::invalidHTTPResponse)},
        {200, "{" + page + R"(,"ok":false,"error":"Sign-in is paused."})", "error: Sign-in is paused."},
        {503, "{" + page + "}", "error: Request failed with HTTP 503."},
    };
    for (const auto& c : cases) {
        service.script("POST", "/v1/auth/device/start", {.status = c.status, .body = c.body});
        EXPECT_EQ(outcomeOf([&] {
                      const auto started = client.startDeviceSignIn(endpoint, std::nullopt, kSignInNow);
                      EXPECT_EQ(started.pollToken, "p1");
                      // Written with milliseconds, the expiry shows that a fraction such as .250
                      // is kept.
                      return (started.provider ? std::string(json::enumToString(*started.provider)) : "-") + "|" +
                             formatISO8601Milliseconds(started.expiresAt);
                  }),
                  c.expected)
            << c.body;
    }
}

TEST_F(FakeCloudTest, PollRepliesArePendingOrASessionOrInvalid) {
    // Thirty days after 1 January, used when a session's reply gives no usable expiry.
    const std::string thirtyDays = "2030-01-31T00:00:00.000Z";
    const std::string user = R"("user":{"id":"u1","accountKey":"k1","email":"a@b.test","displayName":"A","provider":"google"})";
    // "pending" may be 1 and wins over a token in the same reply. Otherwise a string token and a
    // user object are required, but members missing from the user become empty and an unknown
    // provider becomes "email". An expiry inside the user is not read, so that row gets thirty
    // days. A token may have 4096 characters; 4097 are too many.
    const struct {
        std::string body;
        std::string expected;  // "pending", the session as token|id|key|email|name|provider|expiry, or the error
    } cases[] = {
        {R"({"pending":true})", "pending"},
        {R"({"pending":1,"sessionToken":"t"})", "pending"},
        {R"({"sessionToken":"t",)" + user + R"(,"expiresAt":"2030-02-01T00:00:00Z"})",
         "t|u1|k1|a@b.test|A|google|2030-02-01T00:00:00.000Z"},
        {R"({"pending":false,"sessionToken":"t","user":{"expiresAt":"2030-02-01T00:00:00Z"}})",
         "t|||||email|" + thirtyDays},
        {R"({"sessionToken":"t","user":{"id":5,"email":null,"provider":"myspace"},"expiresAt":"tomorrow"})",
         "t|||||email|" + thirtyDays},
        {R"({"pending":false})", "error: " + errorText(Case::invalidHTTPResponse)},
        {R"({"sessionToken":"t","user":"u1"})", "error: " + errorText(Case::invalidHTTPResponse)},
        {R"({"sessionToken":7,)" + user + "}", "error: " + errorText(Case::invalidHTTPResponse)},
        {R"({"sessionToken":")" + std::string(4096, 't') + "\"," + user + "}",
         std::string(4096, 't') + "|u1|k1|a@b.test|A|google|" + thirtyDays},
        {R"({"sessionToken":")" + std::string(4097, 't') + "\"," + user + "}", "error: " + errorText(Case::invalidHTTPResponse)},
        {R"({"sessionToken":")" + std::string(5 << 20, 't') + "\"," + user + "}", "error: " + errorText(Case::invalidHTTPResponse)},
        {"not json", "error: " + errorText(Case::invalidHTTPResponse)},
    };
    for (const auto& c : cases) {
        service.script("POST", "/v1/auth/device/poll", {.body = c.body});
        EXPECT_EQ(outcomeOf([&] {
                      const auto reply = client.pollDeviceSignIn(endpoint, "p1", kSignInNow);
                      // A pending reply that also carries a session gets a text no row expects, so
                      // it fails.
                      if (reply.pending) return std::string(reply.session ? "pending with a session" : "pending");
                      // A reply that is neither pending nor a session throws here, and outcomeOf
                      // turns that into text that fails the row.
                      const auto& s = reply.session.value();
                      return s.token + "|" + s.userId + "|" + s.accountKey + "|" + s.email + "|" + s.displayName + "|" +
                             std::string(json::enumToString(s.provider)) + "|" + formatISO8601Milliseconds(s.expiresAt);
                  }),
                  c.expected)
            << c.body.substr(0, 200);
    }
}

TEST(DashboardLink, CarriesTheSessionAndTabInItsFragment) {
    const struct {
        std::string endpoint, token, tab, expected;
    } cases[] = {
        {"https://cloud.brimlark.test/", "", "", "https://cloud.brimlark.test/dashboard"},
        {" https://cloud.brimlark.test/app/ ", "", "branding", "https://cloud.brimlark.test/dashboard#tab=branding"},
        {"https://cloud.brimlark.test", "tok", "", "https://cloud.brimlark.test/dashboard#session=tok"},
        {"https://cloud.brimlark.test", "t k#1", "share settings",
         "https://cloud.brimlark.test/dashboard#session=t%20k%231&tab=share%20settings"},
        {"https://cloud.brimlark.test", "", "share:abc/def?x", "https://cloud.brimlark.test/dashboard#tab=share:abc/def?x"},
        {"https://cloud.brimlark.test", "é", "", "https://cloud.brimlark.test/dashboard#session=%C3%A9"},
        {"http://localhost:8765", "tok", "integrations", "http://localhost:8765/dashboard#session=tok&tab=integrations"},
        {"", "tok", "", "error: " + errorText(Case::missingEndpoint)},
        {"http://cloud.brimlark.test", "tok", "", "error: " + errorText(Case::insecureEndpoint)},
        {"https://", "tok", "", "error: " + errorText(Case::invalidEndpoint)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcomeOf([&] {
                      // Fully encoded, since the default form of toString would show some escapes
                      // decoded. Browsers keep the fragment to themselves, so the token is not
                      // part of the request for the page.
                      return CloudClient::dashboardBrowserURL(c.endpoint, c.token, c.tab)
                          .toString(QUrl::FullyEncoded)
                          .toStdString();
                  }),
                  c.expected)
            << c.endpoint << " " << c.token << " " << c.tab;
    }
    // Unlike the dashboard link, this one keeps the endpoint's path and drops only its trailing
    // slash.
    EXPECT_EQ(CloudClient::browserURL("https://cloud.brimlark.test/x/", "").toString().toStdString(),
              "https://cloud.brimlark.test/x");
}
