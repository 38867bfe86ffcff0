#pragma once
// What an AI action of the review window asks for (`ReviewReportKind`), where a run stands
// (`ReviewReportState`), and the decisions around a result card that need no widget: the status
// line, the card's small Markdown rendering, the text its copy button copies, the technical
// details button's title, and which results are saved and how they come back.

#include "ReviewResultsStore.h"
#include "app/sharing/BugReportIssue.h"

#include <QColor>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brimlark {

// (label, value) pairs of a capture's system information, in display order.
using TechnicalDetails = std::vector<std::pair<std::string, std::string>>;

struct ReviewReportKind {
    enum class Case { text, custom, bugReport };
    Case which = Case::bugReport;
    std::string templateId;  // text: the AI action template
    std::string badge;       // text
    std::string title;       // text
    std::string prompt;      // custom: the user's request, as typed (trimmed)

    static ReviewReportKind text(std::string templateId, std::string badge, std::string title);
    static ReviewReportKind custom(std::string prompt);
    static ReviewReportKind bugReport() { return {}; }

    // The menu's and the card's title: the text kind's title, "Custom request", "Bug report".
    std::string displayTitle() const;
    // "ASK", "BUG REPORT", or the text kind's badge.
    std::string badgeText() const;
    QColor accent() const;

    bool operator==(const ReviewReportKind&) const = default;
};

struct ReviewReportState {
    enum class Case { loaded, markdown, message, failed, loading };
    Case which = Case::loading;
    std::vector<BugReportIssue> issues;  // loaded
    std::string text;                    // markdown, message, failed

    static ReviewReportState loaded(std::vector<BugReportIssue> issues) { return {Case::loaded, std::move(issues), {}}; }
    static ReviewReportState markdown(std::string text) { return {Case::markdown, {}, std::move(text)}; }
    static ReviewReportState message(std::string text) { return {Case::message, {}, std::move(text)}; }
    static ReviewReportState failed(std::string text) { return {Case::failed, {}, std::move(text)}; }
    static ReviewReportState loading() { return {}; }

    bool operator==(const ReviewReportState&) const = default;
};

// One entry of the AI actions menu.
struct ReviewQuickAction {
    const char* symbol;
    const char* tooltip;
    ReviewReportKind kind;
};
// The five quick actions, in menu order.
const std::vector<ReviewQuickAction>& reviewQuickActions();

// The card's status line for a state.
QString reportStatusLine(const ReviewReportKind& kind, const ReviewReportState& state);

// A line of a rendered Markdown text: a section label (already upper-cased) or a paragraph.
struct ReportTextLine {
    enum class Kind { section, paragraph };
    Kind kind;
    QString text;

    bool operator==(const ReportTextLine&) const = default;
};
// Headings, "- " and "* " items and plain lines; "**" and "`" are dropped, nothing else is read
// as Markdown. Blank lines give nothing.
std::vector<ReportTextLine> renderReportText(const QString& markdown);

// What a card copies: its rendered Markdown when there is some, else every issue as Markdown
// (each followed by the technical details), one empty line between them; else nothing.
std::string reportCopyText(const std::string& lastMarkdown, const std::vector<BugReportIssue>& issues,
                           const TechnicalDetails& technicalDetails);

// "▸ Technical details (8)" closed, "▾ …" open; no count without fields.
QString technicalDetailsTitle(bool expanded, std::size_t fieldCount);

// The record a finished run is saved as, or none when the state is not worth keeping.
std::optional<SavedAIResult> savedResultFor(const ReviewReportKind& kind, const ReviewReportState& state, Date createdAt);
// A saved result as the card it was: its kind and its final state.
ReviewReportKind reportKind(const SavedAIResult& saved);
ReviewReportState reportState(const SavedAIResult& saved);

} // namespace brimlark
