// Browser sign-in: the start and poll routes, the revocation at sign-out, and
// the links of the service's pages that the browser opens.
#include "CloudClient.h"

namespace brimlark {
namespace {

using Case = CloudClientError::Case;

// An ISO-8601 expiry, with or without fractional seconds; none when the member
// is missing, empty or not a date.
std::optional<Date> replyDate(const json::Json& object, std::string_view key) {
    // A missing member and an empty text both end as no date, so each caller picks its own
    // fallback with value_or.
    const auto text = replyString(object, key);
    if (!text || text->empty()) return std::nullopt;
    return parseISO8601(*text);
}

// The sum may have a finer duration than Date; the cast brings it back to Date's own.
Date later(Date now, std::chrono::seconds seconds) {
    return std::chrono::time_point_cast<Date::duration>(now + seconds);
}

// RFC 3986 query characters stay; every other byte is %XX.
std::string queryEncoded(std::string_view text) { return percentEncoded(text, "-._~!$&'()*+,;=:@/?"); }

} // namespace

// Sent with no session token, since none exists yet. The reply must hold both authUrl, for the
// browser, and pollToken, which the caller hands to pollDeviceSignIn; the provider and the expiry
// may be missing.
CloudDeviceAuthStart CloudClient::startDeviceSignIn(std::string_view endpoint,
                                                    std::optional<CloudAuthProvider> provider, Date now) const {
    json::Json body = json::Json::object();
    if (provider) json::put(body, "provider", *provider);
    const auto response = jsonRequest(endpoint, "/v1/auth/device/start", body, "");
    auto authUrl = replyString(response.json, "authUrl");
    auto pollToken = replyString(response.json, "pollToken");
    if (!authUrl || !pollToken) throw CloudClientError(Case::invalidHTTPResponse);
    const auto providerText = replyString(response.json, "provider");
    // Without a readable expiresAt the sign-in lasts 600 seconds from `now`: started at 12:00:00,
    // it expires at 12:10:00.
    return {.provider = providerText ? cloudAuthProvider(*providerText) : std::nullopt,
            .authUrl = std::move(*authUrl),
            .pollToken = std::move(*pollToken),
            .expiresAt = replyDate(response.json, "expiresAt").value_or(later(now, std::chrono::seconds(600)))};
}

// Ends in one of three ways: still pending, a complete session, or a throw for a reply that is
// neither.
CloudDeviceAuthPoll CloudClient::pollDeviceSignIn(std::string_view endpoint, const std::string& pollToken,
                                                  Date now) const {
    const json::Json body = {{"pollToken", pollToken}};
    const auto response = jsonRequest(endpoint, "/v1/auth/device/poll", body, "");
    // Tested first because a pending reply need not hold a token or a user, which the checks below
    // demand.
    if (replyBool(response.json, "pending") == true) return {.pending = true, .session = std::nullopt};
    auto token = replyString(response.json, "sessionToken");
    const auto user = response.json.find("user");
    // A token past a few kilobytes is no session token (see kLargestSessionTokenBytes).
    if (!token || token->size() > kLargestSessionTokenBytes || user == response.json.end() || !user->is_object())
        throw CloudClientError(Case::invalidHTTPResponse);
    // A missing user text becomes an empty string; only the token and the user object itself are
    // required.
    const auto text = [&](const char* key) { return replyString(*user, key).value_or(""); };
    const auto providerText = replyString(*user, "provider");
    // A missing or unknown provider counts as email, and a missing expiry as 2,592,000 seconds
    // from `now`, which is 30 days.
    CloudAuthSession session{
        .token = std::move(*token),
        .userId = text("id"),
        .accountKey = text("accountKey"),
        .email = text("email"),
        .displayName = text("displayName"),
        .provider = (providerText ? cloudAuthProvider(*providerText) : std::nullopt).value_or(CloudAuthProvider::email),
        .expiresAt = replyDate(response.json, "expiresAt").value_or(later(now, std::chrono::seconds(2'592'000)))};
    return {.pending = false, .session = std::move(session)};
}

// Unlike the two routes above, this one sends the session token. The reply is ignored, but
// whatever jsonRequest throws reaches the caller.
void CloudClient::revokeSession(std::string_view endpoint, const std::string& token) const {
    jsonRequest(endpoint, "/v1/auth/revoke", json::Json::object(), token);
}

QUrl CloudClient::browserURL(std::string_view endpoint, std::string_view path) {
    const std::string normalized = normalizeEndpoint(endpoint);
    const QUrl base(QString::fromStdString(normalized), QUrl::StrictMode);
    if (!base.isValid()) throw CloudClientError(Case::invalidEndpoint);
    if (path.empty()) return base;
    const QUrl relative(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())), QUrl::StrictMode);
    // A path with a leading slash replaces the path of the endpoint, by the usual rules for
    // relative references. A result that is still relative has no scheme, so a browser could not
    // open it.
    const QUrl resolved = base.resolved(relative);
    if (!relative.isValid() || !resolved.isValid() || resolved.isRelative())
        throw CloudClientError(Case::invalidEndpoint);
    return resolved;
}

// The token and the tab travel in the fragment, which a browser keeps out of the HTTP request.
// Token "abc" and tab "team" give "session=abc&tab=team"; without a token it is "tab=team".
QUrl CloudClient::dashboardBrowserURL(std::string_view endpoint, std::string_view sessionToken,
                                      std::string_view tab) {
    QUrl url = browserURL(endpoint, "/dashboard");
    std::string fragment;
    if (!sessionToken.empty()) fragment = "session=" + queryEncoded(sessionToken);
    if (!tab.empty()) fragment += (fragment.empty() ? "tab=" : "&tab=") + queryEncoded(tab);
    // Skipped when there is nothing to carry, because setting an empty fragment would leave a bare
    // "#" at the end.
    if (!fragment.empty()) url.setFragment(QString::fromStdString(fragment), QUrl::TolerantMode);
    if (!url.isValid()) throw CloudClientError(Case::invalidEndpoint);
    return url;
}

} // namespace brimlark
