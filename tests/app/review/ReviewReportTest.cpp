// The result cards' decisions without widgets: the small Markdown rendering, the copy text, the
// status line, and which finished runs are saved and how they come back.

#include "app/review/ReviewReport.h"

#include <gtest/gtest.h>

using namespace brimlark;
using Line = ReportTextLine;
using Kind = ReportTextLine::Kind;

namespace {
// The three strings come back further down: the first as a saved result's templateId, the second
// as its badge, and the third as its title and as the status line of a finished Markdown result.
const ReviewReportKind kSummary = ReviewReportKind::text("summary", "Summary", "Summarize");

// The summary is built from the title, so issues with different titles also differ in their text.
// The expected and actual fields are left unset.
BugReportIssue issue(const std::string& title) {
    return {.title = title, .summary = title + " summary", .severity = "high", .stepsToReproduce = {"Open"}};
}
} // namespace

TEST(ReviewReportText, HeadingsItemsAndNumberedLinesBecomeLabelsWithoutTheirMarkers) {
    // The blank line after the heading yields no entry of its own, and the numbered line keeps its
    // "1." while the dash of the list item turns into a bullet and two spaces.
    EXPECT_EQ(renderReportText("## Next steps\n\n- **Ship** the `build`\n1. Tell the team"),
              (std::vector<Line>{{Kind::section, "NEXT STEPS"},
                                 {Kind::paragraph, "•  Ship the build"},
                                 {Kind::paragraph, "1. Tell the team"}}));
    // Only "**", "`", leading "#" and "- "/"* " are read; the rest stays as written.
    EXPECT_EQ(renderReportText(" \t* _a_ [link](https://x) *b*\t\n> quote\n-not an item\n#\n```\n   \n"),
              (std::vector<Line>{{Kind::paragraph, "•  _a_ [link](https://x) *b*"},
                                 {Kind::paragraph, "> quote"},
                                 {Kind::paragraph, "-not an item"},
                                 {Kind::section, ""},
                                 {Kind::paragraph, ""}}));
    // Markup is text like any other.
    EXPECT_EQ(renderReportText("<script>alert(1)</script> <b>x</b>"),
              (std::vector<Line>{{Kind::paragraph, "<script>alert(1)</script> <b>x</b>"}}));
}

TEST(ReviewReportText, TheCopyTextIsTheMarkdownOrEveryIssueFollowedByTheDetails) {
    const TechnicalDetails details = {{"OS", "Debian 12"}, {"App", "1.0"}};
    // Markdown wins when issues are given as well, and the details are not added to it.
    EXPECT_EQ(reportCopyText("## Done", {issue("A")}, details), "## Done");
    // Details by themselves are not copied: without Markdown or an issue the text is empty.
    EXPECT_EQ(reportCopyText("", {}, details), "");

    const std::string text = reportCopyText("", {issue("A"), issue("B")}, details);
    EXPECT_EQ(text, issue("A").markdown(details) + "\n\n" + issue("B").markdown(details));
    std::size_t count = 0;
    // Each search starts one character past the last hit, so the loop counts the occurrences; two
    // issues give 2, because the details are repeated under each one.
    for (std::size_t at = text.find("- OS: Debian 12"); at != std::string::npos; at = text.find("- OS: Debian 12", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
}

TEST(ReviewReportText, StatusLinesAndTheDetailsButtonTitle) {
    const auto bug = ReviewReportKind::bugReport();
    const auto custom = ReviewReportKind::custom("Why?");
    struct Case {
        ReviewReportKind kind;
        ReviewReportState state;
        QString status;
    };
    // A loaded report is worded by its number of issues, a finished Markdown or message result
    // shows its kind's title, and a failure says "report" for the bug report but "result" for the
    // custom request.
    const Case cases[] = {
        {kSummary, ReviewReportState::loading(), "Analyzing recording…"},
        {bug, ReviewReportState::loaded({issue("A")}), "1 issue"},
        {bug, ReviewReportState::loaded({issue("A"), issue("B")}), "2 issues"},
        {bug, ReviewReportState::loaded({}), "No issues detected"},
        {kSummary, ReviewReportState::markdown("x"), "Summarize"},
        {custom, ReviewReportState::message("x"), "Custom request"},
        {bug, ReviewReportState::failed("x"), "Couldn’t generate report"},
        {custom, ReviewReportState::failed("x"), "Couldn’t generate result"},
    };
    for (const Case& c : cases) EXPECT_EQ(reportStatusLine(c.kind, c.state), c.status) << c.status.toStdString();

    // A count of 0 drops the parentheses altogether instead of showing "(0)".
    EXPECT_EQ(technicalDetailsTitle(false, 8), "▸ Technical details (8)");
    EXPECT_EQ(technicalDetailsTitle(true, 0), "▾ Technical details");
}

TEST(ReviewReportSaving, OnlyResultsWithSomethingInThemAreSavedUnderTheirKindsNames) {
    // A fixed time handed in as an argument, so that createdAt can be compared exactly.
    const Date now = Date{} + std::chrono::seconds(1'750'000'000);
    struct Case {
        const char* name;
        ReviewReportKind kind;
        ReviewReportState state;
        std::optional<SavedAIResult> saved;
    };
    // The Markdown is saved untouched, with its leading blank and final newline, although text
    // made of blanks alone counts as empty and is not saved. A custom request has no templateId
    // and carries its prompt instead.
    const Case cases[] = {
        {"text", kSummary, ReviewReportState::markdown(" # Recap\n"),
         SavedAIResult{.shape = SavedAIResult::Shape::text, .templateId = "summary", .badge = "Summary",
                       .title = "Summarize", .markdown = " # Recap\n", .createdAt = now}},
        {"custom", ReviewReportKind::custom("List it"), ReviewReportState::markdown("x"),
         SavedAIResult{.shape = SavedAIResult::Shape::custom, .badge = "ASK", .title = "Custom request",
                       .prompt = "List it", .markdown = "x", .createdAt = now}},
        {"bug report", ReviewReportKind::bugReport(), ReviewReportState::loaded({issue("A")}),
         SavedAIResult{.shape = SavedAIResult::Shape::bugReport, .templateId = "bug-report", .badge = "BUG REPORT",
                       .title = "Bug report", .issues = {issue("A")}, .createdAt = now}},
        {"blank markdown", kSummary, ReviewReportState::markdown(" \n\t\n"), std::nullopt},
        {"no issues", ReviewReportKind::bugReport(), ReviewReportState::loaded({}), std::nullopt},
        {"message", kSummary, ReviewReportState::message("Not yet"), std::nullopt},
        {"failed", kSummary, ReviewReportState::failed("HTTP 500"), std::nullopt},
        {"loading", kSummary, ReviewReportState::loading(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto saved = savedResultFor(c.kind, c.state, now);
        EXPECT_EQ(saved, c.saved);
        // EXPECT_EQ does not stop the test, so this also keeps the lines below from dereferencing
        // an empty optional.
        if (!saved) continue;
        EXPECT_EQ(reportKind(*saved), c.kind);  // and it comes back as the card it was
        EXPECT_EQ(reportState(*saved), c.state);
    }
}
