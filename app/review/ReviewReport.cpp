/*
 * Turns the kind and state of an AI report into the texts that are shown, copied and saved. A kind
 * tells what was asked for and supplies title and badge; a state tells how far the answer has come
 * and holds its text or its issues. savedResultFor flattens a finished pair into one record, and
 * reportKind and reportState rebuild the pair from it, so these three have to change together. The
 * functions keep no state between calls.
 */
#include "ReviewReport.h"

#include <QStringList>

namespace brimlark {

ReviewReportKind ReviewReportKind::text(std::string templateId, std::string badge, std::string title) {
    return {.which = Case::text, .templateId = std::move(templateId), .badge = std::move(badge), .title = std::move(title)};
}

ReviewReportKind ReviewReportKind::custom(std::string prompt) {
    return {.which = Case::custom, .prompt = std::move(prompt)};
}

std::string ReviewReportKind::displayTitle() const {
    // There is no default label, so a compiler that checks enum switches can point at a case added
    // later. The bug report leaves the switch for the return below.
    switch (which) {
    case Case::text: return title;
    case Case::custom: return "Custom request";
    case Case::bugReport: break;
    }
    return "Bug report";
}

std::string ReviewReportKind::badgeText() const {
    switch (which) {
    case Case::text: return badge;
    case Case::custom: return "ASK";
    case Case::bugReport: break;
    }
    return "BUG REPORT";
}

QColor ReviewReportKind::accent() const {
    return which == Case::bugReport ? QColor::fromRgbF(0.97f, 0.45f, 0.47f) : QColor::fromRgbF(0.55f, 0.45f, 0.95f);
}

const std::vector<ReviewQuickAction>& reviewQuickActions() {
    // Built on the first call and kept for the rest of the process, so callers may hold on to the
    // reference. The template ids also end up in saved results through savedResultFor.
    static const std::vector<ReviewQuickAction> actions = {
        {"ladybug.fill", "Structured bug report from your narration", ReviewReportKind::bugReport()},
        {"text.alignleft", "A concise recap of the recording", ReviewReportKind::text("summary", "Summary", "Summarize")},
        {"checklist", "Pull out the to-dos and owners",
         ReviewReportKind::text("action-items", "Action items", "Action items")},
        {"list.bullet.rectangle", "Step-by-step tutorial outline",
         ReviewReportKind::text("sop", "Tutorial", "Outline as tutorial")},
        {"envelope", "Draft a shareable email from the recording",
         ReviewReportKind::text("email-draft", "Email", "Draft email")},
    };
    return actions;
}

QString reportStatusLine(const ReviewReportKind& kind, const ReviewReportState& state) {
    using Case = ReviewReportState::Case;
    switch (state.which) {
    case Case::loading: return QStringLiteral("Analyzing recording…");
    case Case::loaded: {
        const std::size_t count = state.issues.size();
        // Zero and one have wordings of their own; from two on the number is filled in, as in "3
        // issues".
        if (count == 0) return QStringLiteral("No issues detected");
        return count == 1 ? QStringLiteral("1 issue") : QStringLiteral("%1 issues").arg(count);
    }
    case Case::failed:
        return kind.which == ReviewReportKind::Case::bugReport ? QStringLiteral("Couldn’t generate report")
                                                              : QStringLiteral("Couldn’t generate result");
    // A finished text or a message has no count to report, so the line falls back to the title of
    // the kind.
    case Case::markdown:
    case Case::message: break;
    }
    return QString::fromStdString(kind.displayTitle());
}

namespace {
// Spaces and tabs off both ends, nothing else.
QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    // For a line of blanks only, `start` has run up to `end`, and the length of 0 gives an empty
    // string.
    return text.mid(start, end - start);
}

// Removes the marks wherever they stand, paired or not; single asterisks stay. Trimming comes last
// because the removal can bare new blanks: "** Done **" becomes " Done " and then "Done".
QString withoutEmphasis(QString text) {
    text.remove(QStringLiteral("**"));
    text.remove(QLatin1Char('`'));
    return trimSpacesAndTabs(text);
}
} // namespace

std::vector<ReportTextLine> renderReportText(const QString& markdown) {
    std::vector<ReportTextLine> lines;
    for (const QString& raw : markdown.split(QLatin1Char('\n'))) {
        // Trimmed before the prefixes are tested, so indented headings and bullets are recognised
        // too, and nested bullets come out on one level.
        const QString line = trimSpacesAndTabs(raw);
        if (line.isEmpty()) continue;
        if (line.startsWith(QLatin1Char('#'))) {
            qsizetype hashes = 0;
            while (hashes < line.size() && line[hashes] == '#') ++hashes;
            // "## Next steps" has two hashes; the rest, " Next steps", is trimmed and becomes
            // "NEXT STEPS".
            lines.push_back({ReportTextLine::Kind::section, withoutEmphasis(line.mid(hashes)).toUpper()});
        } else if (line.startsWith(QStringLiteral("- ")) || line.startsWith(QStringLiteral("* "))) {
            lines.push_back({ReportTextLine::Kind::paragraph, QStringLiteral("•  ") + withoutEmphasis(line.mid(2))});
        } else {
            lines.push_back({ReportTextLine::Kind::paragraph, withoutEmphasis(line)});
        }
    }
    return lines;
}

std::string reportCopyText(const std::string& lastMarkdown, const std::vector<BugReportIssue>& issues,
                           const TechnicalDetails& technicalDetails) {
    // Markdown wins over the issues when both are there. With neither, the result is an empty
    // string.
    if (!lastMarkdown.empty()) return lastMarkdown;
    std::string text;
    // The separator goes before an issue only once there is text, so two issues give "A", a blank
    // line and "B", with nothing trailing.
    for (const BugReportIssue& issue : issues) text += (text.empty() ? "" : "\n\n") + issue.markdown(technicalDetails);
    return text;
}

QString technicalDetailsTitle(bool expanded, std::size_t fieldCount) {
    QString title = QString(expanded ? QStringLiteral("▾") : QStringLiteral("▸")) + QStringLiteral(" Technical details");
    // Four fields, collapsed, give "▸ Technical details (4)"; with none the brackets are left out.
    if (fieldCount > 0) title += QStringLiteral(" (%1)").arg(fieldCount);
    return title;
}

std::optional<SavedAIResult> savedResultFor(const ReviewReportKind& kind, const ReviewReportState& state,
                                            Date createdAt) {
    SavedAIResult saved;
    // The state decides whether there is anything worth saving and fills in the content; the kind
    // below adds only shape and labels. reportState later picks the field by shape, so a bug
    // report has to come with issues and the other kinds with markdown.
    switch (state.which) {
    case ReviewReportState::Case::markdown:
        if (QString::fromStdString(state.text).trimmed().isEmpty()) return std::nullopt;
        saved.markdown = state.text;  // as received: the card trims only what it shows
        break;
    case ReviewReportState::Case::loaded:
        if (state.issues.empty()) return std::nullopt;
        saved.issues = state.issues;
        break;
    case ReviewReportState::Case::message:
    case ReviewReportState::Case::failed:
    case ReviewReportState::Case::loading: return std::nullopt;
    }
    switch (kind.which) {
    case ReviewReportKind::Case::text:
        saved.shape = SavedAIResult::Shape::text;
        saved.templateId = kind.templateId;
        saved.badge = kind.badge;
        saved.title = kind.title;
        break;
    case ReviewReportKind::Case::custom:
        saved.shape = SavedAIResult::Shape::custom;
        saved.badge = "ASK";
        saved.title = "Custom request";
        // The prompt is all that reportKind needs to rebuild a custom request.
        saved.prompt = kind.prompt;
        break;
    case ReviewReportKind::Case::bugReport:
        saved.shape = SavedAIResult::Shape::bugReport;
        saved.templateId = "bug-report";
        saved.badge = "BUG REPORT";
        // The fixed titles and badges here repeat those of displayTitle and badgeText and have to
        // be kept the same as them.
        saved.title = "Bug report";
        break;
    }
    saved.createdAt = createdAt;
    return saved;
}

ReviewReportKind reportKind(const SavedAIResult& saved) {
    switch (saved.shape) {
    // Only this shape reads its saved badge and title back; the other two get theirs from the kind
    // itself.
    case SavedAIResult::Shape::text: return ReviewReportKind::text(saved.templateId, saved.badge, saved.title);
    case SavedAIResult::Shape::custom: return ReviewReportKind::custom(saved.prompt);
    case SavedAIResult::Shape::bugReport: break;
    }
    return ReviewReportKind::bugReport();
}

ReviewReportState reportState(const SavedAIResult& saved) {
    return saved.shape == SavedAIResult::Shape::bugReport ? ReviewReportState::loaded(saved.issues)
                                                          : ReviewReportState::markdown(saved.markdown);
}

} // namespace brimlark
