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
#include "CloudRouteRecords.h"
#include "CloudUpload.h"
#include "HTTPTransport.h"

#include "platform/foundation/Json.h"

#include <QUrl>

#include <QColor>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {

// The service's own origin, used when no environment variable names another.
inline constexpr const char* kBuiltInCloudOrigin = "https://cloud.brimlark.app";
// The longest session token a sign-in takes (bytes): it travels in a header of every
// request, where servers commonly take 8 KiB for all headers together.
inline constexpr std::size_t kLargestSessionTokenBytes = 4096;

// BRIMLARK_CLOUDFLARE_ENDPOINT when set (even to nothing), else
// TARNWICK_CLOUDFLARE_ENDPOINT when set, else the built-in origin. Not normalised.
std::string cloudEndpoint();

// An id from a reply, a link or a file as one path segment of a URL: every
// byte but letters, digits, "-", "_", "~" and "." percent-encoded, and "." or
// ".." wholly encoded, so an id can never climb out of its route.
std::string percentEncodedPathSegment(std::string_view id);
// Letters, digits and the bytes of `kept` as they are; every other byte %XX.
std::string percentEncoded(std::string_view text, std::string_view kept);

struct Capture;
struct PosterJPEG;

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
    // This client with each of its exchanges ended once `stop` is asked for.
    CloudClient stoppedBy(std::stop_token stop) const {
        CloudClient client(*this);
        client.stop_ = std::move(stop);
        return client;
    }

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
    // session ("sessionToken" of at most kLargestSessionTokenBytes and a "user" object
    // required, else invalidHTTPResponse; an expiry that is missing or not a date is
    // `now` + 30 days).
    CloudDeviceAuthPoll pollDeviceSignIn(std::string_view endpoint, const std::string& pollToken,
                                         Date now = std::chrono::system_clock::now()) const;
    // Ends a session on the service ("/v1/auth/revoke" with its token); judged by the success rule.
    void revokeSession(std::string_view endpoint, const std::string& token) const;
    // The normalised endpoint with `path` resolved against it (empty: the endpoint itself).
    static QUrl browserURL(std::string_view endpoint, std::string_view path);
    // "<endpoint>/dashboard" with the fragment "session=<token>&tab=<tab>", each
    // part only when its value is not empty, values encoded as for a URL query.
    static QUrl dashboardBrowserURL(std::string_view endpoint, std::string_view sessionToken, std::string_view tab);
    // ---- Share edits, integrations, AI and branding -------------------------
    // (CloudShareRoutes.cpp, CloudIntegrationRoutes.cpp, CloudAIRoutes.cpp.) Share
    // ids, account keys and short codes enter their routes as one percent-encoded
    // path segment each. Every failure is thrown as described above, unless a
    // route says otherwise.

    // POST /v1/shares/<id> {"tags"}; failure text "Could not update tags.".
    void updateShareTags(std::string_view endpoint, const CloudAuthSession& authSession, std::string_view shareId,
                         const std::vector<std::string>& tags) const;
    // POST /v1/shares/<account key>/<id>/transcript {"segments", "summary" when not empty};
    // failure text "Could not store transcript.".
    void storeShareTranscript(std::string_view endpoint, const CloudAuthSession& authSession,
                              std::string_view shareId, const std::vector<ShareTranscriptSegment>& segments,
                              const std::string& summary) const;
    // PATCH /v1/shares/by-code/<code> {"visibility", "teamId"}: a visibility outside
    // public, unlisted, private and team is sent as "unlisted". Returns what the
    // service confirms, else what was sent. Checks the session; an empty code is
    // invalidEndpoint before anything is sent.
    CloudShareVisibility updateShareVisibility(std::string_view endpoint, const CloudAuthSession& authSession,
                                               std::string_view shortCode, const std::string& visibility,
                                               const std::string& teamId) const;
    // The code of a share link whose last two path components are "v" and the code.
    static std::optional<std::string> shortCode(std::string_view shareUrl);

    // GET /v1/integrations/status; entries without a provider are dropped.
    std::vector<CloudIntegrationConnection> integrationStatus(std::string_view endpoint,
                                                              const CloudAuthSession& authSession) const;
    // The pick lists: a reply with "needsConnection" true gives an empty list that
    // says so; any other reply with "ok" false or a status outside 2xx is
    // httpFailure with the reply's "error", else the list's own text.
    CloudGitHubRepoList listGitHubRepos(std::string_view endpoint, const CloudAuthSession& authSession) const;
    CloudLinearMeta listLinearMeta(std::string_view endpoint, const CloudAuthSession& authSession) const;
    CloudJiraProjectList listJiraProjects(std::string_view endpoint, const CloudAuthSession& authSession) const;
    // GET /v1/integrations/slack/channels[?teamId=]; every reply becomes a result,
    // only endpoint and transport failures are thrown.
    CloudSlackChannelsResult slackChannels(std::string_view endpoint, const CloudAuthSession& authSession,
                                           std::string_view teamId) const;
    // POST /v1/integrations/oauth/start; returns the page that connects the provider.
    std::string startIntegrationOAuth(std::string_view endpoint, const CloudAuthSession& authSession,
                                      const std::string& provider, std::string_view teamId) const;
    // POST /v1/integrations/share {"provider", "shareUrl", "title", "message", "target",
    // "body" only when it is not blank (sent untrimmed)}. The reply is read in order:
    // "ok" false with "needsConnection" true (both JSON booleans) is
    // integrationNeedsConnection, or invalidHTTPResponse when its "authUrl" is not a
    // web link a browser may be given; then a status outside 2xx or "ok" false is
    // httpFailure with the reply's "error" text or "Share failed with HTTP <status>.";
    // anything else succeeds, its "externalUrl" kept only when it is such a link.
    CloudIntegrationShareResult shareToIntegration(std::string_view endpoint, const CloudAuthSession& authSession,
                                                   const std::string& provider, const std::string& shareUrl,
                                                   const std::string& title, const std::string& message,
                                                   const std::map<std::string, std::string>& target,
                                                   const std::string& body) const;

    // POST /v1/ai/transcripts as a multipart form of language, duration, file name,
    // prompt (when not blank) and the audio as "<stem>.m4a". Checks the session; an
    // audio file that cannot be read fails (domain "POSIX") before anything is sent.
    // Returns the successful reply for the caller to read.
    CloudHTTPResponse generateAITranscript(std::string_view endpoint, const CloudAuthSession& authSession,
                                           const std::filesystem::path& audioFile, const std::string& fileName,
                                           const std::string& language, double durationSeconds,
                                           const std::string& prompt) const;
    // POST /v1/ai/action; the issues come from the reply's "data", the output from
    // its top level. Checks the session.
    CloudAIActionResult runAiAction(std::string_view endpoint, const CloudAuthSession& authSession,
                                    const std::string& templateId, const std::string& transcript,
                                    const std::string& title,
                                    const std::map<std::string, std::string>& technicalDetails,
                                    const std::string& customInstruction) const;
    // GET /v1/dashboard/branding within 5 s; never fails: any problem, or a colour
    // that is not hexadecimal, gives none.
    std::optional<QColor> fetchBrandColor(std::string_view endpoint, const CloudAuthSession& authSession) const;


    // ---- Upload, poster and the encrypted library ---------------------------
    // (CloudUploadEnvelope.cpp, CloudUploadRoutes.cpp, CloudPoster.cpp, CloudLibrary.cpp.)

    // The framed body and share id of one upload. Synchronous; reads the whole file
    // once to hash a new share id. Throws missingCapture (empty path, even with a
    // source override), the file system's error for a missing file or a folder,
    // emptyCaptureFile for a file of no bytes, or a read or encoding error.
    static CloudEncryptedEnvelope createEncryptedEnvelope(const Capture& capture, const CloudAuthSession& authSession,
                                                          const CloudUploadOptions& options,
                                                          Date now = std::chrono::system_clock::now());
    // The share id of a share link: its last path component in lower case when that
    // is 40 hexadecimal digits (the fragment takes no part), else none.
    static std::optional<std::string> shareId(std::string_view shareUrl);

    // Sends the body: one POST up to kSingleUploadLimitBytes (a 413 turns it into
    // parts under the same share id), else a multipart upload. `steps` hears each step.
    CloudUploadResult performUpload(const Capture& capture, std::string_view normalizedEndpoint,
                                    const CloudAuthSession& authSession, const CloudEncryptedEnvelope& encrypted,
                                    const CloudUploadSteps& steps = {}) const;
    // Create, the parts in order, complete; any failure once the upload id is known
    // is followed by an abort whose own outcome is ignored.
    CloudUploadResult uploadMultipartCapture(std::string_view normalizedEndpoint, const CloudAuthSession& authSession,
                                             const CloudEncryptedEnvelope& encrypted,
                                             const CloudUploadSteps& steps = {}) const;
    // The result of a successful answer; the share link falls back to
    // "<endpoint>/<account key>/<share id>#key=<share key>". Never fails.
    static CloudUploadResult uploadResult(const json::Json& responseBody, std::string_view normalizedEndpoint,
                                          const CloudAuthSession& authSession, const CloudEncryptedEnvelope& encrypted);
    // A recording's poster: its frame at a tenth of its length as a JPEG within
    // 1280 x 1280, POSTed for the share. Stops silently (none) at the first unmet
    // condition or failure: not a recording, no path or share id, a session that
    // ends within 60 s, no frame, an endpoint that does not normalise.
    std::optional<CloudPosterSent> uploadPosterIfVideo(const Capture& capture, std::string_view shareId,
                                                       std::string_view endpoint, const CloudAuthSession& authSession,
                                                       Date now = std::chrono::system_clock::now()) const;
    // Sends a poster made elsewhere (by a program of its own, say): the same checks
    // and request as above, without reading the movie.
    std::optional<CloudPosterSent> uploadPoster(const PosterJPEG& poster, std::string_view shareId,
                                                std::string_view endpoint, const CloudAuthSession& authSession,
                                                Date now = std::chrono::system_clock::now()) const;

    // Reads the library record, puts the upload's item at the front (replacing any
    // item of the same share id), encrypts and writes it back. Blocking; throws
    // missingDashboardKey before anything is sent, corruptCloudLibrary for a stored
    // record this key cannot read (nothing is written), or the request's failure.
    void appendCaptureToCloudLibrary(const Capture& capture, const CloudUploadResult& result,
                                     std::string_view endpoint, const CloudAuthSession& authSession,
                                     const std::string& dashboardKey, Date now = std::chrono::system_clock::now()) const;
    // The same with items made before (libraryItem), e.g. ones an earlier try could not append,
    // oldest first, in one read and one write: the last ends up at the front.
    void appendLibraryItems(const std::vector<json::Json>& items, std::string_view endpoint,
                            const CloudAuthSession& authSession, const std::string& dashboardKey,
                            Date now = std::chrono::system_clock::now()) const;
    // The library's items as stored, newest first. Throws as the append does.
    std::vector<json::Json> readCloudLibrary(std::string_view endpoint, const CloudAuthSession& authSession,
                                             const std::string& dashboardKey) const;

private:
    using BodyEncoder = std::function<std::string()>;
    template <class Record>
    static BodyEncoder encoder(const Record& body) {
        return [&body] { return json::dumpCompact(json::encodeValue(body)); };
    }
    CloudHTTPResponse recordRequest(std::string_view endpoint, std::string_view route, const BodyEncoder& encode,
                                    const std::string& token, bool encodeFirst) const;
    CloudHTTPResponse postJSON(const std::string& url, const std::string& body, const std::string& token) const;
    // One exchange that takes the request whole, so a large body is never copied.
    CloudHTTPResponse exchange(HTTPRequest request) const;
    CloudUploadResult uploadParts(std::string_view endpoint, const CloudAuthSession& authSession,
                                  const CloudEncryptedEnvelope& encrypted, const std::string& uploadId,
                                  const json::Json& createReply, const std::string& bodySha256,
                                  const CloudUploadSteps& steps) const;

    const HTTPSession& session_;
    std::stop_token stop_;
};

// The providers the account has connected, each once, in ascending order; an
// empty list when the status cannot be read (blocking: run on a worker).
std::vector<std::string> connectedProviderIds(const CloudClient& client, std::string_view endpoint,
                                              const CloudAuthSession& authSession);

} // namespace brimlark
