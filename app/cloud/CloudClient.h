#pragma once
// The one HTTP client of the cloud service: the endpoint's normalisation, the
// raw request, the five request shapes every route is built on, the success rule
// and the session check. Every call blocks: run it on WorkerPool::shared() and
// take the result back to the main thread with runThen.
//
//     WorkerPool::shared().runThen(this,
//         [endpoint = cloudEndpoint(), session] {
//             return CloudClient().signedGETRequest(endpoint, "/v1/integrations/status", session);
//         },
//         [this](Outcome<CloudHTTPResponse> reply) { … });
//
// Failures are thrown: CloudClientError, or a brimlark::Error of the network
// domain for a transport failure. Tokens never reach a log.

#include "CloudAuthSession.h"
#include "CloudClientError.h"
#include "CloudRecords.h"
#include "HTTPTransport.h"

#include "platform/foundation/Json.h"

#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brimlark {

// The service's own origin, used when no environment variable names another.
inline constexpr const char* kBuiltInCloudOrigin = "https://cloud.brimlark.app";

// BRIMLARK_CLOUDFLARE_ENDPOINT when set (even to nothing), else
// TARNWICK_CLOUDFLARE_ENDPOINT when set, else the built-in origin. Not normalised.
std::string cloudEndpoint();

// An id from a reply, a link or a file as one path segment of a URL: every
// byte but letters, digits, "-", "_", "~" and "." percent-encoded, and "." or
// ".." wholly encoded, so an id can never climb out of its route.
std::string percentEncodedPathSegment(std::string_view id);
// Letters, digits and the bytes of `kept` as they are; every other byte %XX.
std::string percentEncoded(std::string_view text, std::string_view kept);

struct CloudHTTPResponse {
    long statusCode = 0;
    json::Json json = json::Json::object();  // the body when it is a JSON object; else empty
    std::string data;                        // the raw body
};

// Reply members as the routes read them: text only when a JSON string; a
// boolean when true or false, or the number 1 or 0.
std::optional<std::string> replyString(const json::Json& object, std::string_view key);
std::optional<bool> replyBool(const json::Json& object, std::string_view key);

// Status 200…299 and no "ok" that reads as false.
bool isSuccessfulReply(const CloudHTTPResponse& response);
// Returns the reply when it is a success; otherwise throws httpFailure with the
// reply's "error" string, or `defaultMessage` when it has none.
const CloudHTTPResponse& requireSuccess(const CloudHTTPResponse& response, const std::string& defaultMessage);
// "Request failed with HTTP 500."
std::string requestFailedText(long statusCode);

class CloudClient final {
public:
    explicit CloudClient(const HTTPSession& session = HTTPSession::shared()) : session_(session) {}

    // Trimmed; https, or any scheme for the hosts "localhost" and "127.0.0.1";
    // trailing "/" removed. Throws missingEndpoint, insecureEndpoint or invalidEndpoint.
    static std::string normalizeEndpoint(std::string_view endpoint);
    // Normalised endpoint + route (which begins with "/" and may carry a query).
    static std::string routeURL(std::string_view endpoint, std::string_view route);
    // The headers with "authorization: Bearer <token>" added; unchanged for an empty token.
    static HTTPHeaders bearerHeaders(const std::string& token, HTTPHeaders extraHeaders = {});

    // Passes when the token is not empty and it expires more than 60 s after `now`.
    static bool sessionIsUsable(const CloudAuthSession& session, Date now = std::chrono::system_clock::now());
    // Throws missingAuthSession when the session does not pass.
    static void checkSession(const CloudAuthSession& session, Date now = std::chrono::system_clock::now());

    // One exchange. No status is an error here; a peer that does not speak HTTP
    // is invalidHTTPResponse.
    CloudHTTPResponse request(const std::string& method, const std::string& url,
                              const std::optional<std::string>& body, const HTTPHeaders& headers,
                              std::optional<double> timeoutSeconds = std::nullopt) const;

    // POST of a JSON object; judged by the success rule.
    CloudHTTPResponse signedJSONObjectRequest(std::string_view endpoint, std::string_view route,
                                              const json::Json& body, const CloudAuthSession& authSession) const;
    // The same request; every reply is returned for the caller to judge.
    CloudHTTPResponse signedJSONObjectRequestAllowingConnection(std::string_view endpoint, std::string_view route,
                                                                const json::Json& body,
                                                                const CloudAuthSession& authSession) const;
    // GET with "accept: application/json"; every reply is returned.
    CloudHTTPResponse signedGETRequest(std::string_view endpoint, std::string_view route,
                                       const CloudAuthSession& authSession) const;
    // POST of a record encoded with sorted keys; judged by the success rule.
    template <class Record>
    CloudHTTPResponse signedJSONRequest(std::string_view endpoint, std::string_view route, const Record& body,
                                        const CloudAuthSession& authSession) const {
        return recordRequest(endpoint, route, encoder(body), authSession.token, false);
    }
    // The same with an explicit token (empty: no authorisation); the body is
    // encoded before the endpoint is looked at.
    template <class Record>
    CloudHTTPResponse jsonRequest(std::string_view endpoint, std::string_view route, const Record& body,
                                  const std::string& token) const {
        return recordRequest(endpoint, route, encoder(body), token, true);
    }

    // Browser sign-in and the links handed to the browser.
    // Asks for a one-time sign-in page; no provider sends an empty object. A reply
    // without "authUrl" or "pollToken" is invalidHTTPResponse; an expiry that is
    // missing or not a date is `now` + 600 s.
    CloudDeviceAuthStart startDeviceSignIn(std::string_view endpoint, std::optional<CloudAuthProvider> provider,
                                           Date now = std::chrono::system_clock::now()) const;
    // One question whether the user has finished in the browser. Pending, or the
    // session ("sessionToken" and a "user" object required, else invalidHTTPResponse;
    // an expiry that is missing or not a date is `now` + 30 days).
    CloudDeviceAuthPoll pollDeviceSignIn(std::string_view endpoint, const std::string& pollToken,
                                         Date now = std::chrono::system_clock::now()) const;
    // Ends a session on the service ("/v1/auth/revoke" with its token); judged by the success rule.
    void revokeSession(std::string_view endpoint, const std::string& token) const;
    // The normalised endpoint with `path` resolved against it (empty: the endpoint itself).
    static QUrl browserURL(std::string_view endpoint, std::string_view path);
    // "<endpoint>/dashboard" with the fragment "session=<token>&tab=<tab>", each
    // part only when its value is not empty, values encoded as for a URL query.
    static QUrl dashboardBrowserURL(std::string_view endpoint, std::string_view sessionToken, std::string_view tab);

private:
    using BodyEncoder = std::function<std::string()>;
    template <class Record>
    static BodyEncoder encoder(const Record& body) {
        return [&body] { return json::dumpCompact(json::encodeValue(body)); };
    }
    CloudHTTPResponse recordRequest(std::string_view endpoint, std::string_view route, const BodyEncoder& encode,
                                    const std::string& token, bool encodeFirst) const;
    CloudHTTPResponse postJSON(const std::string& url, const std::string& body, const std::string& token) const;

    const HTTPSession& session_;
};

} // namespace brimlark
