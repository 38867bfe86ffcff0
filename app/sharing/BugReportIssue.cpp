/*
 * Reads bug report issues from an AI reply, writes them as Markdown, and converts them to and from
 * the stored JSON record. For a reply, the outer shape is checked once, then small readers turn
 * each missing or mistyped member into an empty or fallback value. The stored form is stricter and
 * uses the same eight keys in both directions, so a key changed in one converter must change in
 * the other.
 */
#include "BugReportIssue.h"

#include <QString>

#include <algorithm>

namespace brimlark {
namespace {

// Without white space or line breaks at either end, in Qt's Unicode sense.
std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// A reply member read as text: trimmed when a string, empty otherwise.
std::string replyText(const json::Json& object, const char* key) {
    // Needs an object, which list() has made sure of. A number or a null gives the same empty text
    // as a missing member.
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? trimmed(it->get<std::string>()) : std::string();
}

// Trimmed and lower-cased before the comparison, so " High " becomes "high". A missing severity or
// an unlisted word such as "urgent" becomes "unknown".
std::string replySeverity(const json::Json& object) {
    const std::string severity = QString::fromStdString(replyText(object, "severity")).toLower().toStdString();
    const bool known = std::any_of(std::begin(kBugReportSeverities), std::end(kBugReportSeverities),
                                   [&](const char* accepted) { return severity == accepted; });
    return known ? severity : "unknown";
}

// Unusable elements are skipped one by one: ["Open", 3, "  "] gives just "Open". As markdown()
// numbers what is left, its numbering has no gaps.
std::vector<std::string> replySteps(const json::Json& object) {
    std::vector<std::string> steps;
    const auto it = object.find("steps_to_reproduce");
    if (it == object.end() || !it->is_array()) return steps;
    for (const auto& element : *it) {
        if (!element.is_string()) continue;
        std::string step = trimmed(element.get<std::string>());
        if (!step.empty()) steps.push_back(std::move(step));
    }
    return steps;
}

} // namespace

std::vector<BugReportIssue> BugReportIssue::list(const json::Json* data) {
    std::vector<BugReportIssue> issues;
    if (!data || !data->is_object()) return issues;
    const auto found = data->find("issues");
    if (found == data->end() || !found->is_array()) return issues;
    // Checked for the whole array before the first issue is built, so the result is never a
    // partial list and the readers can rely on getting an object.
    if (!std::all_of(found->begin(), found->end(), [](const json::Json& e) { return e.is_object(); })) return issues;
    for (const auto& object : *found)
        issues.push_back({.title = replyText(object, "title"),
                          .summary = replyText(object, "summary"),
                          .severity = replySeverity(object),
                          .stepsToReproduce = replySteps(object),
                          .expected = replyText(object, "expected"),
                          .actual = replyText(object, "actual"),
                          .environment = replyText(object, "environment"),
                          .evidence = replyText(object, "evidence")});
    return issues;
}

// Each section but the last, the evidence, adds a blank line after itself, so any of them can be
// left out without disturbing the spacing. An issue with nothing to show gives an empty string.
std::string BugReportIssue::markdown(const std::vector<std::pair<std::string, std::string>>& technicalDetails) const {
    std::vector<std::string> lines;
    const auto block = [&](const char* heading, const std::string& text) {
        lines.push_back(heading);
        lines.push_back(text);
        lines.emplace_back();
    };
    if (!summary.empty()) {
        lines.push_back(summary);
        lines.emplace_back();
    }
    if (!stepsToReproduce.empty()) {
        lines.emplace_back("**Steps to reproduce**");
        // The index starts at 0 and the printed numbers at 1.
        for (std::size_t i = 0; i < stepsToReproduce.size(); ++i)
            lines.push_back(std::to_string(i + 1) + ". " + stepsToReproduce[i]);
        lines.emplace_back();
    }
    if (!expected.empty()) block("**Expected**", expected);
    if (!actual.empty()) block("**Actual**", actual);
    if (!technicalDetails.empty()) {
        lines.emplace_back("**Technical details**");
        for (const auto& [label, value] : technicalDetails) lines.push_back("- " + label + ": " + value);
        lines.emplace_back();
    } else if (!environment.empty()) {
        block("**Environment**", environment);
    }
    if (!evidence.empty()) {
        lines.emplace_back("**Evidence**");
        lines.push_back(evidence);
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    // Without evidence the last section leaves blank lines at the end, and this trim removes them.
    return trimmed(text);
}

// The JSON library finds this function and from_json() by argument-dependent lookup, so both must
// stay in the namespace of BugReportIssue. The steps are stored as "stepsToReproduce", so list()
// would not find them in a stored record.
void to_json(json::Json& j, const BugReportIssue& issue) {
    json::put(j, "title", issue.title);
    json::put(j, "summary", issue.summary);
    json::put(j, "severity", issue.severity);
    json::put(j, "stepsToReproduce", issue.stepsToReproduce);
    json::put(j, "expected", issue.expected);
    json::put(j, "actual", issue.actual);
    json::put(j, "environment", issue.environment);
    json::put(j, "evidence", issue.evidence);
}

// The severity is taken as stored, without the check against the known words that replySeverity()
// makes.
void from_json(const json::Json& j, BugReportIssue& issue) {
    issue.title = json::required<std::string>(j, "title");
    issue.summary = json::required<std::string>(j, "summary");
    issue.severity = json::required<std::string>(j, "severity");
    issue.stepsToReproduce = json::required<std::vector<std::string>>(j, "stepsToReproduce");
    issue.expected = json::required<std::string>(j, "expected");
    issue.actual = json::required<std::string>(j, "actual");
    issue.environment = json::required<std::string>(j, "environment");
    issue.evidence = json::required<std::string>(j, "evidence");
}

} // namespace brimlark
