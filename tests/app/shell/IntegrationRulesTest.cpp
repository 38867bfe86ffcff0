/*
 * Checks the rules that turn a capture and its optional bug report into titles, ticket text and
 * composer fields, and those that decide where a provider name leads. The functions are called
 * directly with small values, without an application object or a service, and the tests share only
 * constant technical details. Where an issue's text is expected, it comes from the issue's own
 * `markdown`, so these tests fix how the pieces are arranged and not how one issue is formatted.
 */
#include "app/shell/IntegrationRules.h"

#include <gtest/gtest.h>

using namespace brimlark;

namespace {

Capture recording(std::string fileName) {
    Capture capture;
    capture.kind = CaptureKind::recording;
    // The path has to be built before the name is moved from on the next line.
    capture.path = "/captures/" + fileName;
    capture.fileName = std::move(fileName);
    return capture;
}

BugReportIssue issue(std::string title, std::string summary) {
    return {.title = std::move(title), .summary = std::move(summary), .severity = "high"};
}

const TechnicalDetails kDetails{{"App", "Brimlark 1.0"}, {"OS", "Debian 12"}};

} // namespace

TEST(IntegrationRulesTest, TicketBodyForEachShapeOfReport) {
    EXPECT_EQ(ticketBody(std::nullopt), "");
    EXPECT_EQ(ticketBody(BugReportDraft{}), "");
    // Without issues the details still make a body of their own; only when both are missing is the
    // text empty.
    EXPECT_EQ(ticketBody(BugReportDraft{{}, kDetails}), "**Technical details**\n- App: Brimlark 1.0\n- OS: Debian 12");

    const auto first = issue("Crash on save", "It crashes.");
    // A single issue stands alone, without a heading, even though it has a title.
    EXPECT_EQ(ticketBody(BugReportDraft{{first}, kDetails}), first.markdown(kDetails));

    const auto second = issue("", "The menu flickers.");
    const auto third = issue("Slow export", "Export takes long.");
    // From two issues on, each gets a heading and a rule separates them. The details go with the
    // first issue only, and an untitled one is named by its position counted from 1, here "Issue
    // 2".
    EXPECT_EQ(ticketBody(BugReportDraft{{first, second, third}, kDetails}),
              "## Crash on save\n\n" + first.markdown(kDetails) + "\n\n---\n\n## Issue 2\n\n" + second.markdown({}) +
                  "\n\n---\n\n## Slow export\n\n" + third.markdown({}));
}

TEST(IntegrationRulesTest, TitlesFromTheFileNameAndTheReport) {
    // Only the last extension goes, so "a.b.mp4" gives "a.b". A name that is nothing but an
    // extension is kept, as cutting it would leave an empty title.
    EXPECT_EQ(shareTitle(recording("a.b.mp4")), "a.b");
    EXPECT_EQ(shareTitle(recording("take")), "take");
    EXPECT_EQ(shareTitle(recording(".mp4")), ".mp4");
    EXPECT_EQ(shareTitle(recording("")), "");

    const auto capture = recording("demo.mp4");
    EXPECT_EQ(sharePublishTitle(capture, std::nullopt), "demo");
    // An empty issue title falls back to the file name here, unlike in the composer below.
    EXPECT_EQ(sharePublishTitle(capture, BugReportDraft{{issue("", "x")}, {}}), "demo");
    EXPECT_EQ(sharePublishTitle(capture, BugReportDraft{{issue("Crash", "x")}, {}}), "Crash");
}

TEST(IntegrationRulesTest, ComposerPrefill) {
    const auto capture = recording("demo.take.mp4");
    EXPECT_EQ(issueComposerPrefill(capture, std::nullopt), (IssueComposerPrefill{"demo.take", ""}));
    // An untitled first issue stays untitled: the user sees what the report says.
    const auto untitled = issue("", "Blank title.");
    EXPECT_EQ(issueComposerPrefill(capture, BugReportDraft{{untitled}, {}}).title, "");
    const auto a = issue("Crash", "It crashes.");
    const auto b = issue("Flicker", "It flickers.");
    // The title is the first issue's. Unlike the ticket body, every issue here carries the
    // details, and only a blank line separates them.
    EXPECT_EQ(issueComposerPrefill(capture, BugReportDraft{{a, b}, kDetails}),
              (IssueComposerPrefill{"Crash", QString::fromStdString(a.markdown(kDetails) + "\n\n" +
                                                                     b.markdown(kDetails))}));
}

TEST(IntegrationRulesTest, ProviderNamesAndDestinations) {
    EXPECT_EQ(shareDestinationForProvider("slack"), ShareDestination::slack);
    EXPECT_EQ(shareDestinationForProvider("jira"), ShareDestination::jira);
    EXPECT_EQ(shareDestinationForProvider("linear"), ShareDestination::linear);
    EXPECT_EQ(shareDestinationForProvider("confluence"), ShareDestination::confluence);
    // The match is exact and case-sensitive: "Slack" finds nothing although "slack" does.
    for (const char* other : {"more", "Slack", "notion", ""})
        EXPECT_EQ(shareDestinationForProvider(other), std::nullopt) << other;

    // Only the first letter is raised, which is why "Github" has a small h.
    EXPECT_EQ(integrationDisplayName("github"), "Github");
    EXPECT_EQ(integrationDisplayName("slack"), "Slack");
    EXPECT_EQ(integrationDisplayName(""), "");
}

TEST(IntegrationRulesTest, McpAddressAndText) {
    // All trailing slashes are dropped before the path is added, so two of them do not leave one
    // behind.
    EXPECT_EQ(mcpServerURL("https://x//"), "https://x/mcp");
    EXPECT_EQ(mcpServerURL("https://x"), "https://x/mcp");
    const QString text = mcpInfoText("https://x/mcp");
    EXPECT_TRUE(text.contains(QStringLiteral("\n      https://x/mcp\n"))) << text.toStdString();
    // Fixes the number of line breaks, so adding or removing a line of the text needs a change
    // here.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 11);
    for (const char* tool : {"list_recordings", "search_recordings", "get_transcript", "run_action"})
        EXPECT_TRUE(text.contains(QLatin1String(tool))) << tool;
}

TEST(IntegrationRulesTest, RunOrConnect) {
    struct Row {
        const char* provider;
        bool hasSession;
        IntegrationRunStep step;
    };
    // The lower-case tracker names lead to their composers, with a session or without. The others,
    // "GitHub" in capitals included, are checked when there is a session and connected when there
    // is none.
    const Row rows[] = {
        {"github", false, IntegrationRunStep::githubComposer}, {"linear", true, IntegrationRunStep::linearComposer},
        {"jira", false, IntegrationRunStep::jiraComposer},     {"GitHub", true, IntegrationRunStep::checkConnection},
        {"slack", true, IntegrationRunStep::checkConnection},  {"slack", false, IntegrationRunStep::connect},
        {"GitHub", false, IntegrationRunStep::connect},
    };
    for (const auto& row : rows)
        EXPECT_EQ(integrationRunStep(row.provider, row.hasSession), row.step) << row.provider << row.hasSession;

    const std::vector<std::string> connected{"confluence", "notion", "slack"};
    EXPECT_EQ(integrationAfterCheck("slack", connected), (IntegrationCheckOutcome{true, ShareDestination::slack}));
    // Connected but without a share destination is a valid outcome, distinct from the default one
    // that a provider missing from the list gets.
    EXPECT_EQ(integrationAfterCheck("notion", connected), (IntegrationCheckOutcome{true, std::nullopt}));
    EXPECT_EQ(integrationAfterCheck("jira", connected), IntegrationCheckOutcome{});
    EXPECT_EQ(integrationAfterCheck("Slack", connected), IntegrationCheckOutcome{});
}
