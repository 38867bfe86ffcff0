/*
 * Loads the choices for filing an issue in one tracker and turns the outcome into a single reply.
 * The tracker selects one CloudClient call, whose result is copied into that tracker's fields
 * while the others keep their defaults. Exceptions derived from std::exception end up as the
 * needsConnection flag or as error text, so the caller inspects the reply instead of catching
 * them.
 */
#include "CloudIssueDestinations.h"

#include "CloudClient.h"
#include "CloudClientError.h"
#include "app/core/SharedUtilities.h"

namespace brimlark {

IssueDestinationsReply loadIssueDestinations(IssueTracker tracker, const CloudClient& client,
                                             std::string_view endpoint, const CloudAuthSession& session) {
    IssueDestinationsReply reply;
    try {
        switch (tracker) {
        case IssueTracker::github: {
            const auto list = client.listGitHubRepos(endpoint, session);
            // When this is set the client returned early with an empty list, so the loop below
            // adds nothing.
            reply.needsConnection = list.needsConnection;
            for (const auto& repo : list.repos) reply.repos.push_back({repo.fullName, repo.isPrivate});
            reply.defaultRepo = list.defaultRepo;
            break;
        }
        case IssueTracker::jira: {
            const auto list = client.listJiraProjects(endpoint, session);
            reply.needsConnection = list.needsConnection;
            for (const auto& project : list.projects) reply.projects.push_back({project.key, project.name});
            reply.defaultProject = list.defaultProject;
            reply.defaultIssueType = list.defaultIssueType;
            break;
        }
        // Linear's reply has no default choice to copy, unlike the other two.
        case IssueTracker::linear: {
            const auto meta = client.listLinearMeta(endpoint, session);
            reply.needsConnection = meta.needsConnection;
            for (const auto& team : meta.teams) reply.teams.push_back({team.id, team.name, team.key});
            for (const auto& user : meta.users) reply.members.push_back({user.id, user.name});
            break;
        }
        }
    } catch (const CloudClientError& error) {
        // The list calls report a needed connection through their flag; the thrown form is mapped
        // to the same flag and leaves the error text empty.
        if (error.kind() == CloudClientError::Case::integrationNeedsConnection) {
            reply.needsConnection = true;
        } else {
            // A refused list carries the service's text, else the route's own ("Could not load …").
            const bool own = error.kind() == CloudClientError::Case::httpFailure && !error.serverMessage().empty();
            reply.error = QString::fromStdString(own ? error.serverMessage() : error.message());
        }
    } catch (const std::exception& error) {
        // Reached only by failures that the CloudClientError handler above did not take.
        reply.error = QString::fromStdString(userFacingError(error));
    }
    return reply;
}

} // namespace brimlark
