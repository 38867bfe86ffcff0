// The user's integration connections, the pick lists of the issue composers and
// the share sheet, and the start of an integration's connection in the browser.
#include "CloudClient.h"
#include "CloudReplyReading.h"

#include "platform/desktop/WebLink.h"

#include <QString>
#include <QUrl>

#include <algorithm>

namespace brimlark {
namespace {

using Case = CloudClientError::Case;
namespace reply = cloud_reply;

// True when the list is answered with "connect first"; throws for any other
// failed reply. A failed status counts even without "ok" false, so a 401 or a
// 500 page never shows as an empty list.
bool pickListNeedsConnection(const CloudHTTPResponse& response, const char* failureText) {
    // Either sign is enough: a 200 reply with "ok" false has failed, and so has a 500 without it.
    const bool failed = replyBool(response.json, "ok") == false || response.statusCode < 200 ||
                        response.statusCode > 299;
    if (!failed) return false;
    // Tested before the throw, so a refusal that asks for a connection becomes a normal result
    // whatever its status. On a successful reply the flag is not looked at.
    if (reply::flag(response.json, "needsConnection")) return true;
    throw CloudClientError::httpFailure(response.statusCode, reply::text(response.json, "error", failureText));
}

// Only a JSON boolean counts: a publish reply's "ok": 0 or "needsConnection": "true"
// is not the service saying so.
bool isBooleanMember(const json::Json& object, std::string_view key, bool value) {
    // A missing key gives false whichever value is asked for, so an absent "ok" is not taken for a
    // refusal.
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>() == value;
}

} // namespace

std::vector<CloudIntegrationConnection> CloudClient::integrationStatus(std::string_view endpoint,
                                                                       const CloudAuthSession& authSession) const {
    const auto response = signedGETRequest(endpoint, "/v1/integrations/status", authSession);
    // Checked before the list is read, so that a refusal does not pass for an account with no
    // connections.
    requireSuccess(response, "Could not load integrations.");
    std::vector<CloudIntegrationConnection> connections;
    for (const auto& entry : reply::objects(response.json, "connections")) {
        CloudIntegrationConnection connection{.provider = reply::text(entry, "provider"),
                                              .accountName = reply::text(entry, "accountName"),
                                              .accountId = reply::text(entry, "accountId"),
                                              .teamId = reply::text(entry, "teamId")};
        // Only the provider is required, as connectedProviderIds uses it as the id; an entry may
        // stay with its account or team fields empty.
        if (!connection.provider.empty()) connections.push_back(std::move(connection));
    }
    return connections;
}

CloudGitHubRepoList CloudClient::listGitHubRepos(std::string_view endpoint,
                                                 const CloudAuthSession& authSession) const {
    const auto response = signedGETRequest(endpoint, "/v1/integrations/github/repos", authSession);
    CloudGitHubRepoList list;
    // The early return leaves the repositories and the default unset, so a caller has to test
    // needsConnection before taking an empty list to mean that the account has no repositories.
    if (pickListNeedsConnection(response, "Could not load GitHub repositories.")) {
        list.needsConnection = true;
        return list;
    }
    for (const auto& entry : reply::objects(response.json, "repos")) {
        CloudGitHubRepo repo{.fullName = reply::text(entry, "fullName"), .isPrivate = reply::flag(entry, "private")};
        // One entry without a full name is skipped and the rest of the list is kept.
        if (!repo.fullName.empty()) list.repos.push_back(std::move(repo));
    }
    // Passed on as sent and not compared with the list, so it may name a repository that is not
    // among the entries.
    list.defaultRepo = reply::text(response.json, "defaultRepo");
    return list;
}

// Teams and users come in the same reply, so a single signed request fills both lists.
CloudLinearMeta CloudClient::listLinearMeta(std::string_view endpoint, const CloudAuthSession& authSession) const {
    const auto response = signedGETRequest(endpoint, "/v1/integrations/linear/meta", authSession);
    CloudLinearMeta meta;
    if (pickListNeedsConnection(response, "Could not load Linear teams.")) {
        meta.needsConnection = true;
        return meta;
    }
    for (const auto& entry : reply::objects(response.json, "teams")) {
        CloudLinearTeam team{.id = reply::text(entry, "id"),
                             .name = reply::text(entry, "name"),
                             .key = reply::text(entry, "key")};
        // The id decides whether a team is kept. One with an id but no name or key still gets
        // through, so code that shows it must cope with empty text.
        if (!team.id.empty()) meta.teams.push_back(std::move(team));
    }
    for (const auto& entry : reply::objects(response.json, "users")) {
        CloudLinearUser user{.id = reply::text(entry, "id"), .name = reply::text(entry, "name")};
        if (!user.id.empty()) meta.users.push_back(std::move(user));
    }
    return meta;
}

CloudJiraProjectList CloudClient::listJiraProjects(std::string_view endpoint,
                                                   const CloudAuthSession& authSession) const {
    const auto response = signedGETRequest(endpoint, "/v1/integrations/jira/projects", authSession);
    CloudJiraProjectList list;
    if (pickListNeedsConnection(response, "Could not load Jira projects.")) {
        list.needsConnection = true;
        return list;
    }
    for (const auto& entry : reply::objects(response.json, "projects")) {
        CloudJiraProject project{.key = reply::text(entry, "key"), .name = reply::text(entry, "name")};
        // A project is kept by its key alone; the name may be empty.
        if (!project.key.empty()) list.projects.push_back(std::move(project));
    }
    list.defaultProject = reply::text(response.json, "defaultProject");
    // "Task" stands in only when a list was loaded. The needsConnection return above leaves the
    // field at its own default.
    list.defaultIssueType = reply::text(response.json, "defaultIssueType", "Task");
    return list;
}

// Hands back a refused or failed reply as a result value, where the pick lists above throw. An
// exception from the request itself is not caught here.
CloudSlackChannelsResult CloudClient::slackChannels(std::string_view endpoint, const CloudAuthSession& authSession,
                                                    std::string_view teamId) const {
    // The query is added only for a team id that is not blank: "T1&x=2" goes out as
    // "?teamId=T1%26x%3D2", while spaces alone leave the route as it is.
    std::string route = "/v1/integrations/slack/channels";
    // Every byte but the unreserved ones is encoded, so a team id cannot add
    // parameters or end the query.
    if (const std::string team = reply::trimmed(teamId); !team.empty())
        route += "?teamId=" + percentEncodedPathSegment(team);
    const auto response = signedGETRequest(endpoint, route, authSession);
    constexpr const char* failureText = "Could not load Slack channels.";
    // Here needsConnection counts only beside "ok" false. A 403 without that ends in the status
    // check below as an error, even if the flag is set.
    if (replyBool(response.json, "ok") == false) {
        if (reply::flag(response.json, "needsConnection")) return CloudSlackChannelsResult::needsConnection();
        return CloudSlackChannelsResult::error(reply::text(response.json, "error", failureText));
    }
    // The exception object is made only for its description and is not thrown.
    if (response.statusCode < 200 || response.statusCode > 299)
        return CloudSlackChannelsResult::error(
            CloudClientError::httpFailure(response.statusCode, reply::text(response.json, "error", failureText))
                .message());
    std::vector<CloudSlackChannel> channels;
    for (const auto& entry : reply::objects(response.json, "channels")) {
        CloudSlackChannel channel{.id = reply::text(entry, "id")};
        // Skipped before the name is read, because the id also serves as the fallback name.
        if (channel.id.empty()) continue;
        // A channel with id "C01" and no name is listed as "C01".
        channel.name = reply::text(entry, "name", channel.id);
        channel.isPrivate = reply::flag(entry, "isPrivate");
        channels.push_back(std::move(channel));
    }
    return CloudSlackChannelsResult::channels(std::move(channels));
}

// Asks the service for the page on which the user approves the connection and returns its address;
// opening it is left to the caller.
std::string CloudClient::startIntegrationOAuth(std::string_view endpoint, const CloudAuthSession& authSession,
                                               const std::string& provider, std::string_view teamId) const {
    json::Json body = {{"provider", provider}};
    // teamId is left out when blank, so the service sees no such member rather than an empty one.
    if (const std::string team = reply::trimmed(teamId); !team.empty()) body["teamId"] = team;
    const auto response =
        signedJSONObjectRequestAllowingConnection(endpoint, "/v1/integrations/oauth/start", body, authSession);
    requireSuccess(response, "Could not start the connection flow.");
    const auto page = replyString(response.json, "authUrl");
    // StrictMode makes QUrl report a malformed address as invalid, where the default mode would
    // try to correct it. A successful reply without a usable address is still an error, since
    // there would be nothing to open.
    if (!page || !QUrl(QString::fromStdString(*page), QUrl::StrictMode).isValid() || page->empty())
        throw CloudClientError(Case::invalidHTTPResponse);
    return *page;
}

// Posts one share and sorts the reply into three outcomes: a connection is needed, the share
// failed, or it went through. The first two are thrown, so a returned result means that the
// service accepted the share.
CloudIntegrationShareResult CloudClient::shareToIntegration(std::string_view endpoint,
                                                            const CloudAuthSession& authSession,
                                                            const std::string& provider, const std::string& shareUrl,
                                                            const std::string& title, const std::string& message,
                                                            const std::map<std::string, std::string>& target,
                                                            const std::string& body) const {
    // target is present even when the map is empty, and then goes out as {}.
    json::Json request = {{"provider", provider},
                          {"shareUrl", shareUrl},
                          {"title", title},
                          {"message", message},
                          {"target", json::Json::object()}};
    for (const auto& [key, value] : target) request["target"][key] = value;
    // Trimming only decides whether there is a body; the text is sent with its own spacing and
    // line breaks.
    if (!reply::trimmed(body).empty()) request["body"] = body;
    const auto response =
        signedJSONObjectRequestAllowingConnection(endpoint, "/v1/integrations/share", request, authSession);

    const bool refused = isBooleanMember(response.json, "ok", false);
    // Must come before the general failure check: such a reply has "ok" false as well and would
    // otherwise end as a plain httpFailure without the page to open.
    if (refused && isBooleanMember(response.json, "needsConnection", true)) {
        const auto page = replyString(response.json, "authUrl");
        // The error carries this page for the caller, so a reply without an openable link is
        // reported as an invalid response instead.
        if (!page || !platform::isOpenableWebLink(*page)) throw CloudClientError(Case::invalidHTTPResponse);
        throw CloudClientError::integrationNeedsConnection(provider, *page, reply::text(response.json, "error"));
    }
    // A refusal can come with a good status: 200 with "ok" false and no "error" text gives "Share
    // failed with HTTP 200."
    if (refused || response.statusCode < 200 || response.statusCode > 299)
        throw CloudClientError::httpFailure(
            response.statusCode,
            reply::text(response.json, "error",
                        "Share failed with HTTP " + std::to_string(response.statusCode) + "."));
    CloudIntegrationShareResult result;
    // The share has gone through by now, so a missing or unopenable link is just left out;
    // throwing here would report a finished share as failed.
    if (const auto link = replyString(response.json, "externalUrl"); link && platform::isOpenableWebLink(*link))
        result.externalUrl = *link;
    return result;
}

// Gives an empty list when the status call throws a std::exception, so a failure looks the same as
// having no connections. A caller that must tell them apart needs integrationStatus itself.
std::vector<std::string> connectedProviderIds(const CloudClient& client, std::string_view endpoint,
                                              const CloudAuthSession& authSession) {
    std::vector<std::string> providers;
    try {
        for (const auto& connection : client.integrationStatus(endpoint, authSession))
            providers.push_back(connection.provider);
    } catch (const std::exception&) {
        return {};
    }
    // Sorting comes first because std::unique removes only neighbouring duplicates: slack, github,
    // slack becomes github, slack. Two accounts with one provider thus give one id.
    std::sort(providers.begin(), providers.end());
    providers.erase(std::unique(providers.begin(), providers.end()), providers.end());
    return providers;
}

} // namespace brimlark
