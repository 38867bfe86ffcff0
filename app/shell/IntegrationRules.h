#pragma once
// The plain decisions behind publishing a recording to a connected tool: the title
// and Markdown body sent, the share-sheet destination of a provider id, the names
// and texts the connect and AI-tools alerts show, the issue composers' prefill and
// which way "run this integration" goes. No window, no network: the workflow
// calls these and tests drive them directly.

#include "app/core/CaptureModel.h"
#include "app/review/ReviewWindowController.h"
#include "app/sharing/ShareDestination.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {

using BugReportDraft = ReviewWindowController::BugReportDraft;

// The Markdown body published for a review window's bug report: empty without one;
// one issue's Markdown with the details; several issues each under "## <title>"
// ("Issue <n>" for an untitled one) joined by a rule, the details only in the first;
// no issues: a "**Technical details**" list, or empty without details.
std::string ticketBody(const std::optional<BugReportDraft>& report);

// The file name without its last extension ("a.b.mp4" gives "a.b"); the whole
// name when that leaves nothing.
std::string shareTitle(const Capture& capture);

// The share sheet's first destination for a provider id: exact, lower-case ids of
// the four tools only ("more" is never a provider).
std::optional<ShareDestination> shareDestinationForProvider(std::string_view provider);

// "github" gives "Github": the id with its first letter upper-cased, nothing else.
std::string integrationDisplayName(std::string_view provider);

// What the user does once a tool's access is approved in the browser, for the connect alerts:
// the action that needed the connection, again, from the window it came from ("send to Slack
// again" for Slack, "create the issue again" for the issue trackers, else "try again"). Neither
// the review window nor the composers have a refresh of their own to point at.
std::string afterConnectingStep(std::string_view provider);

// The endpoint with every trailing "/" removed, then "/mcp".
std::string mcpServerURL(std::string_view endpoint);
// The text of the "Connect your AI tools" alert for that address.
QString mcpInfoText(const std::string& serverURL);

// What an issue composer opens with: the first issue's title (even an empty one)
// or the file name without extension; every issue's Markdown with the report's
// details, joined by one blank line, or nothing without a report.
struct IssueComposerPrefill {
    QString title;
    QString body;
    bool operator==(const IssueComposerPrefill&) const = default;
};
IssueComposerPrefill issueComposerPrefill(const Capture& capture, const std::optional<BugReportDraft>& report);

// The title the share sheet publishes with: the first issue's title when it has
// one, else shareTitle.
std::string sharePublishTitle(const Capture& capture, const std::optional<BugReportDraft>& report);

// The first step of running an integration: the three issue trackers (exact ids)
// open their composer; any other id asks the service which tools are connected,
// or goes straight to connecting when there is no session to ask with.
enum class IntegrationRunStep { githubComposer, linearComposer, jiraComposer, checkConnection, connect };
IntegrationRunStep integrationRunStep(std::string_view provider, bool hasSession);

// After the check: a connected provider opens the share sheet (with its
// destination, or none), any other starts connecting it.
struct IntegrationCheckOutcome {
    bool openShareSheet = false;
    std::optional<ShareDestination> destination;
    bool operator==(const IntegrationCheckOutcome&) const = default;
};
IntegrationCheckOutcome integrationAfterCheck(std::string_view provider, const std::vector<std::string>& connected);

} // namespace brimlark
