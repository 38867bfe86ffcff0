/*
 * Builds the URLs, headers and JSON bodies of the cloud requests, sends them and judges the
 * replies. A request shape first passes its endpoint through routeURL, which normalises it and
 * checks the joined URL, then adds the bearer header and goes through request to exchange, the one
 * place here that uses the HTTP session. There the body is parsed when it is a JSON object; some
 * shapes then apply requireSuccess, others return every reply. A client holds only a reference to
 * its HTTPSession and a stop token, so the session must outlive it.
 */
#include "CloudClient.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace brimlark {
namespace {

using Case = CloudClientError::Case;

struct URLFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct ParsedURL {
    std::string scheme;
    std::string host;
};

// libcurl's own parser, so what passes here is what the transport will send.
std::optional<ParsedURL> parseURL(const std::string& text) {
    // The flag lets schemes that libcurl cannot send through the parser, so that normalizeEndpoint
    // refuses them as insecureEndpoint, not invalidEndpoint, for a host other than this machine.
    // Text without a scheme still fails, since no default scheme is asked for.
    std::unique_ptr<CURLU, URLFree> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    ParsedURL parsed;
    for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &parsed.scheme}, std::pair{CURLUPART_HOST, &parsed.host}}) {
        // curl_url_get hands over a string that must go back through curl_free, so it is copied
        // before its release.
        char* value = nullptr;
        if (curl_url_get(url.get(), part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
        *out = value;
        curl_free(value);
    }
    if (parsed.scheme.empty() || parsed.host.empty()) return std::nullopt;
    return parsed;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    // Blank text has to leave here, because substr throws when it starts at npos.
    if (first == std::string_view::npos) return {};
    // For " ab " the first kept character is at 1 and the last at 2, so the length is 2 - 1 + 1 =
    // 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

std::string cloudEndpoint() {
    // A variable set to nothing still wins, and normalizeEndpoint then throws missingEndpoint; the
    // built-in origin does not step in.
    for (const char* name : {"BRIMLARK_CLOUDFLARE_ENDPOINT", "TARNWICK_CLOUDFLARE_ENDPOINT"})
        if (const char* value = std::getenv(name)) return value;
    return kBuiltInCloudOrigin;
}

std::string percentEncoded(std::string_view text, std::string_view kept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: as a negative char, a byte above 0x7F would index before the
    // start of kHex. Byte 0xC3 gives 12 and 3, hence "%C3". A zero byte becomes "%00" even when
    // `kept` contains one.
    for (const unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           (c != 0 && kept.find(static_cast<char>(c)) != std::string_view::npos);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string percentEncodedPathSegment(std::string_view id) {
    const bool dotsOnly = id == "." || id == "..";
    return percentEncoded(id, dotsOnly ? "-_~" : "-_~.");
}

std::optional<std::string> replyString(const json::Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    // A value of another type counts as absent, so the caller's default applies where get would
    // throw.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> replyBool(const json::Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) {
        // Read as a double, 1.0 counts as true just as 1 does; 2 is neither true nor false and
        // gives none.
        const double value = it->get<double>();
        if (value == 1) return true;
        if (value == 0) return false;
    }
    return std::nullopt;
}

bool isSuccessfulReply(const CloudHTTPResponse& response) {
    // An absent optional differs from false, so a reply without "ok", or with one that is no
    // boolean, passes on its status alone. Status 200 with "ok" 0 fails; status 204 with no body
    // passes.
    return response.statusCode >= 200 && response.statusCode <= 299 && replyBool(response.json, "ok") != false;
}

// The result is the argument itself, not a copy, and lives no longer than the caller's response.
// The shapes below ignore it and return their own local.
const CloudHTTPResponse& requireSuccess(const CloudHTTPResponse& response, const std::string& defaultMessage) {
    if (isSuccessfulReply(response)) return response;
    // Only "error" is the server's text for the user; an empty one still counts.
    throw CloudClientError::httpFailure(response.statusCode,
                                        replyString(response.json, "error").value_or(defaultMessage));
}

std::string requestFailedText(long statusCode) {
    return "Request failed with HTTP " + std::to_string(statusCode) + ".";
}

std::string CloudClient::normalizeEndpoint(std::string_view endpoint) {
    std::string text(trimmed(endpoint));
    if (text.empty()) throw CloudClientError(Case::missingEndpoint);
    const auto url = parseURL(text);
    if (!url) throw CloudClientError(Case::invalidEndpoint);
    // Plain http only to this machine, where nothing crosses a network.
    if (url->scheme != "https" && url->host != "localhost" && url->host != "127.0.0.1")
        throw CloudClientError(Case::insecureEndpoint);
    while (!text.empty() && text.back() == '/') text.pop_back();
    // A path in the endpoint stays. With the end slashes gone, "/base/" and the route "/v1/x" join
    // as "/base/v1/x".
    return text;
}

std::string CloudClient::routeURL(std::string_view endpoint, std::string_view route) {
    std::string url = normalizeEndpoint(endpoint);
    url += route;
    // The endpoint has passed alone, but the route can still spoil the whole, for instance with a
    // control character, which libcurl refuses.
    if (!parseURL(url)) throw CloudClientError(Case::invalidEndpoint);
    return url;
}

HTTPHeaders CloudClient::bearerHeaders(const std::string& token, HTTPHeaders extraHeaders) {
    // An "authorization" entry the caller put in is replaced, unless the token is empty.
    if (!token.empty()) extraHeaders["authorization"] = "Bearer " + token;
    return extraHeaders;
}

bool CloudClient::sessionIsUsable(const CloudAuthSession& session, Date now) {
    // The comparison is strict: a session with exactly 60 s left fails, one with 61 s passes.
    return !session.token.empty() && session.expiresAt > now + std::chrono::seconds(60);
}

// The signed request shapes below do not call this and send whatever token they are given, so a
// route that must not go out with an expired session calls it first.
void CloudClient::checkSession(const CloudAuthSession& session, Date now) {
    if (!sessionIsUsable(session, now)) throw CloudClientError(Case::missingAuthSession);
}

CloudHTTPResponse CloudClient::request(const std::string& method, const std::string& url,
                                       const std::optional<std::string>& body, const HTTPHeaders& headers,
                                       std::optional<double> timeoutSeconds) const {
    return exchange({.method = method, .url = url, .body = body, .headers = headers, .timeoutSeconds = timeoutSeconds});
}

CloudHTTPResponse CloudClient::exchange(HTTPRequest request) const {
    // This replaces any stop token already in the request. In a client not made by stoppedBy the
    // token is a default one, which never asks to stop.
    request.stop = stop_;
    HTTPReply reply = session_.perform(request);
    if (!reply.isHTTP) throw CloudClientError(Case::invalidHTTPResponse);
    CloudHTTPResponse response{.statusCode = reply.statusCode, .data = std::move(reply.body)};
    if (!response.data.empty()) {
        // Not JSON, or JSON of another kind, leaves the object empty; the
        // status then decides alone.
        auto parsed = json::tryParseDocument(response.data);
        if (parsed && parsed->is_object()) response.json = std::move(*parsed);
    }
    return response;
}

CloudHTTPResponse CloudClient::postJSON(const std::string& url, const std::string& body,
                                        const std::string& token) const {
    return request("POST", url, body, bearerHeaders(token, {{"content-type", "application/json"}}));
}

CloudHTTPResponse CloudClient::signedJSONObjectRequestAllowingConnection(std::string_view endpoint,
                                                                         std::string_view route,
                                                                         const json::Json& body,
                                                                         const CloudAuthSession& authSession) const {
    const std::string url = routeURL(endpoint, route);
    return postJSON(url, json::dumpCompact(body), authSession.token);
}

CloudHTTPResponse CloudClient::signedJSONObjectRequest(std::string_view endpoint, std::string_view route,
                                                       const json::Json& body,
                                                       const CloudAuthSession& authSession) const {
    auto response = signedJSONObjectRequestAllowingConnection(endpoint, route, body, authSession);
    // A refused reply ends here as an exception that carries only its status and message; a caller
    // that needs its other members uses the AllowingConnection form.
    requireSuccess(response, requestFailedText(response.statusCode));
    return response;
}

CloudHTTPResponse CloudClient::signedGETRequest(std::string_view endpoint, std::string_view route,
                                                const CloudAuthSession& authSession) const {
    const std::string url = routeURL(endpoint, route);
    // Nothing judges the status here: a 401 or 500 comes back as an ordinary value, and the caller
    // has to check it.
    return request("GET", url, std::nullopt, bearerHeaders(authSession.token, {{"accept", "application/json"}}));
}

CloudHTTPResponse CloudClient::recordRequest(std::string_view endpoint, std::string_view route,
                                             const BodyEncoder& encode, const std::string& token,
                                             bool encodeFirst) const {
    std::string body, url;
    // When both the record and the endpoint are bad, this order decides which error the caller
    // sees: the encoder's if `encodeFirst`, else the endpoint's. Either way both are settled
    // before anything is sent. The encoder refers to the caller's record, so it must run within
    // this call.
    if (encodeFirst) body = encode();
    url = routeURL(endpoint, route);
    if (!encodeFirst) body = encode();
    auto response = postJSON(url, body, token);
    requireSuccess(response, requestFailedText(response.statusCode));
    return response;
}

} // namespace brimlark
