/*
 * Turns a capture, an optional bug report or a provider id into the texts and choices that
 * publishing needs. The functions keep no state, and provider ids are compared here exactly, case
 * included. integrationRunStep comes first; when it answers checkConnection, the list of connected
 * tools goes to integrationAfterCheck.
 */
#include "IntegrationRules.h"

#include <QStringList>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace brimlark {

std::string ticketBody(const std::optional<BugReportDraft>& report) {
    if (!report) return {};
    const auto& issues = report->issues;
    if (issues.size() == 1) return issues.front().markdown(report->technicalDetails);
    if (issues.empty()) {
        if (report->technicalDetails.empty()) return {};
        std::string text = "**Technical details**";
        for (const auto& [label, value] : report->technicalDetails) text += "\n- " + label + ": " + value;
        return text;
    }
    std::string text;
    for (std::size_t i = 0; i < issues.size(); ++i) {
        // Written before every part but the first, so the text neither starts nor ends with a
        // rule.
        if (i > 0) text += "\n\n---\n\n";
        // The number is the issue's position, not a count of untitled ones: an untitled issue at i
        // = 1 is "Issue 2" even when the first has a title.
        const std::string heading = issues[i].title.empty() ? "Issue " + std::to_string(i + 1) : issues[i].title;
        // Only the first part carries the details, so a long ticket does not repeat them.
        text += "## " + heading + "\n\n" + issues[i].markdown(i == 0 ? report->technicalDetails : TechnicalDetails{});
    }
    return text;
}

namespace {
// Works on the text of the name alone. "clips/a.b.mp4" gives "a.b", ".mp4" stays ".mp4" because a
// leading dot starts no extension, and an empty name gives an empty stem.
std::string fileStem(const Capture& capture) {
    return std::filesystem::path(capture.fileName).filename().stem().string();
}
} // namespace

std::string shareTitle(const Capture& capture) {
    std::string stem = fileStem(capture);
    return stem.empty() ? capture.fileName : stem;
}

std::optional<ShareDestination> shareDestinationForProvider(std::string_view provider) {
    const auto destination = shareDestination(provider);
    // Turned into no destination, so a caller can tell a real tool from the catch-all.
    if (destination == ShareDestination::more) return std::nullopt;
    return destination;
}

std::string integrationDisplayName(std::string_view provider) {
    std::string name(provider);
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

std::string afterConnectingStep(std::string_view provider) {
    if (provider == "slack") return "send to Slack again";
    if (provider == "github" || provider == "jira" || provider == "linear") return "create the issue again";
    return "try again";
}

std::string mcpServerURL(std::string_view endpoint) {
    std::string base(endpoint);
    while (!base.empty() && base.back() == '/') base.pop_back();
    // "host//" becomes "host/mcp"; an empty endpoint, or one of slashes only, gives just "/mcp".
    return base + "/mcp";
}

QString mcpInfoText(const std::string& serverURL) {
    return QStringList{
        QStringLiteral("Claude, Cursor, and other AI tools can read your recordings and run AI actions on them "
                       "through Brimlark's MCP connector."),
        QString(),
        QStringLiteral("Claude.ai & Claude Desktop (one-click):"),
        QStringLiteral("   Add a custom connector with this URL and leave the token empty:"),
        QStringLiteral("      ") + QString::fromStdString(serverURL),
        QStringLiteral("   Claude sends you to Brimlark to sign in, then connects. No token to copy."),
        QString(),
        QStringLiteral("Cursor & header-based clients:"),
        QStringLiteral("   Generate a token in the dashboard (Integrations) and add it as an"),
        QStringLiteral("   Authorization: Bearer header."),
        QString(),
        QStringLiteral("Agents get four tools: list_recordings, search_recordings, get_transcript and run_action."),
    }
        .join(QLatin1Char('\n'));
}

IssueComposerPrefill issueComposerPrefill(const Capture& capture, const std::optional<BugReportDraft>& report) {
    IssueComposerPrefill prefill;
    // An empty title of the first issue is kept here, whereas sharePublishTitle falls back to the
    // file name.
    prefill.title = report && !report->issues.empty() ? QString::fromStdString(report->issues.front().title)
                                                      : QString::fromStdString(fileStem(capture));
    if (report) {
        // Every issue carries the details here, unlike in ticketBody. A report without issues
        // joins nothing, so the body stays empty and its details are not shown.
        QStringList parts;
        for (const auto& issue : report->issues)
            parts << QString::fromStdString(issue.markdown(report->technicalDetails));
        prefill.body = parts.join(QStringLiteral("\n\n"));
    }
    return prefill;
}

std::string sharePublishTitle(const Capture& capture, const std::optional<BugReportDraft>& report) {
    if (report && !report->issues.empty() && !report->issues.front().title.empty())
        return report->issues.front().title;
    return shareTitle(capture);
}

// The session matters only to providers without a composer; the three trackers open theirs even
// when signed out.
IntegrationRunStep integrationRunStep(std::string_view provider, bool hasSession) {
    if (provider == "github") return IntegrationRunStep::githubComposer;
    if (provider == "linear") return IntegrationRunStep::linearComposer;
    if (provider == "jira") return IntegrationRunStep::jiraComposer;
    return hasSession ? IntegrationRunStep::checkConnection : IntegrationRunStep::connect;
}

IntegrationCheckOutcome integrationAfterCheck(std::string_view provider, const std::vector<std::string>& connected) {
    if (std::find(connected.begin(), connected.end(), provider) == connected.end()) return {};
    // A connected provider without a destination of its own still opens the sheet, with none
    // chosen.
    return {.openShareSheet = true, .destination = shareDestinationForProvider(provider)};
}

} // namespace brimlark
