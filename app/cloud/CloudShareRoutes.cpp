// The edits of a share after its upload: tags, transcript and visibility, and
// the short code read from a share link.
#include "CloudClient.h"
#include "CloudReplyReading.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>

namespace brimlark {
namespace {

using Case = CloudClientError::Case;

constexpr std::array kShareVisibilities = {"public", "unlisted", "private", "team"};

} // namespace

void CloudClient::updateShareTags(std::string_view endpoint, const CloudAuthSession& authSession,
                                  std::string_view shareId, const std::vector<std::string>& tags) const {
    // The id is encoded as one path segment, so a slash in it cannot lead to another route.
    const auto response = signedJSONObjectRequestAllowingConnection(
        endpoint, "/v1/shares/" + percentEncodedPathSegment(shareId), {{"tags", tags}}, authSession);
    requireSuccess(response, "Could not update tags.");
}

void CloudClient::storeShareTranscript(std::string_view endpoint, const CloudAuthSession& authSession,
                                       std::string_view shareId, const std::vector<ShareTranscriptSegment>& segments,
                                       const std::string& summary) const {
    // Starts as an array so that no segments are sent as [], not as null.
    json::Json list = json::Json::array();
    for (const auto& segment : segments) {
        json::Json entry = {{"startMs", segment.startMs}, {"endMs", segment.endMs}, {"text", segment.text}};
        // An unknown speaker is left out, not sent as an empty text; the summary below is treated
        // alike.
        if (!segment.speaker.empty()) entry["speaker"] = segment.speaker;
        list.push_back(std::move(entry));
    }
    json::Json body = {{"segments", std::move(list)}};
    if (!summary.empty()) body["summary"] = summary;
    const std::string route = "/v1/shares/" + percentEncodedPathSegment(authSession.accountKey) + "/" +
                              percentEncodedPathSegment(shareId) + "/transcript";
    requireSuccess(signedJSONObjectRequestAllowingConnection(endpoint, route, body, authSession),
                  "Could not store transcript.");
}

CloudShareVisibility CloudClient::updateShareVisibility(std::string_view endpoint,
                                                        const CloudAuthSession& authSession,
                                                        std::string_view shortCode, const std::string& visibility,
                                                        const std::string& teamId) const {
    checkSession(authSession);
    // An empty code would leave a route that names no share, so it is refused before anything is
    // sent.
    if (shortCode.empty()) throw CloudClientError(Case::invalidEndpoint);
    const std::string url = routeURL(endpoint, "/v1/shares/by-code/" + percentEncodedPathSegment(shortCode));
    const bool known = std::find(kShareVisibilities.begin(), kShareVisibilities.end(), visibility) !=
                       kShareVisibilities.end();
    // A value not in the list, compared with case, goes out as "unlisted": "Public" does not
    // become public. No error tells the caller, who sees it in the returned visibility.
    const CloudShareVisibility sent{.visibility = known ? visibility : "unlisted", .teamId = teamId};
    const json::Json body = {{"visibility", sent.visibility}, {"teamId", sent.teamId}};
    const auto response = request("PATCH", url, json::dumpCompact(body),
                                  bearerHeaders(authSession.token, {{"content-type", "application/json"}}));
    requireSuccess(response, "Visibility update failed.");
    // The service's answer wins; a member it leaves out is taken from what was sent, not from the
    // caller's argument.
    return {.visibility = cloud_reply::text(response.json, "visibility", sent.visibility),
            .teamId = cloud_reply::text(response.json, "teamId", sent.teamId)};
}

// Takes the last path component when the one before it is "v": "/v/abc" and "/x/v/abc/" both give
// "abc", while "/v" and "/abc" give none.
std::optional<std::string> CloudClient::shortCode(std::string_view shareUrl) {
    const QUrl url(QString::fromUtf8(shareUrl.data(), static_cast<qsizetype>(shareUrl.size())), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    // Decoded before the split, so an encoded slash separates too: "/v/a%2Fb" becomes v, a, b and
    // is refused, as "a" then stands before the last component.
    const QStringList components = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (components.size() < 2 || components[components.size() - 2] != u"v") return std::nullopt;
    // "." and ".." name no share: a code is a name, never a step in the path.
    if (components.last() == u"." || components.last() == u"..") return std::nullopt;
    return components.last().toStdString();
}

} // namespace brimlark
