/*
 * Holds the fixed catalogue of outside tools and derives from it what the connect sheet shows.
 * all() gives the actions in catalogue order, and two provider sets narrow them down: one for the
 * tools that can be used, one for those the sheet lists. connectSheetActions() filters and sorts,
 * and rowSubtitle() applies the same supported-then-connected test, so a row's text agrees with
 * its place as long as both get the same connected set.
 */
#include "IntegrationActionCatalog.h"

#include <algorithm>

namespace brimlark::IntegrationActionCatalog {

const std::vector<IntegrationAction>& all() {
    static const std::vector<IntegrationAction> actions{
        {"jira", "Create Jira Ticket", "Create a ticket in Jira", "checklist"},
        {"linear", "Create Linear Ticket", "Create an issue in Linear", "square.stack.3d.up"},
        {"github", "Create GitHub Issue", "Create an issue in GitHub", "chevron.left.forwardslash.chevron.right"},
        {"slack", "Send to Slack", "Share in a Slack channel or DM", "number"},
        {"confluence", "Add to Confluence", "Create a page in Confluence", "doc.richtext"},
        {"webhook", "Send to Webhook", "POST to your endpoint", "link"},
        {"mcp", "Available via MCP", "Exposed to your MCP client", "bolt.horizontal"},
    };
    return actions;
}

const std::set<std::string>& supported() {
    static const std::set<std::string> providers{"slack", "github", "linear", "jira"};
    return providers;
}

const std::set<std::string>& connectSheetVisible() {
    static const std::set<std::string> providers{"linear", "github", "jira"};
    return providers;
}

QString displayName(const std::string& provider) {
    if (provider == "github") return QStringLiteral("GitHub");
    if (provider == "mcp") return QStringLiteral("MCP");
    // Lower-casing first makes "LINEAR" come out as "Linear"; an empty identifier stays empty.
    const QString name = QString::fromStdString(provider).toLower();
    return name.isEmpty() ? name : name.left(1).toUpper() + name.mid(1);
}

std::vector<IntegrationAction> connectSheetActions(const std::set<std::string>& connected) {
    std::vector<IntegrationAction> actions;
    for (const auto& action : all())
        if (connectSheetVisible().contains(action.provider)) actions.push_back(action);
    const auto rank = [&](const IntegrationAction& action) {
        if (!supported().contains(action.provider)) return 2;
        return connected.contains(action.provider) ? 0 : 1;
    };
    // The sort must be stable to keep catalogue order inside a rank: with only "github" connected,
    // jira, linear, github (ranks 1, 1, 0) becomes github, jira, linear.
    std::stable_sort(actions.begin(), actions.end(),
                     [&](const IntegrationAction& a, const IntegrationAction& b) { return rank(a) < rank(b); });
    return actions;
}

QString rowSubtitle(const IntegrationAction& action, const std::set<std::string>& connected) {
    if (!supported().contains(action.provider)) return QStringLiteral("Coming soon");
    return connected.contains(action.provider) ? action.subtitle : QStringLiteral("Not connected");
}

// Three rows give 3 * 48 + 2 * 6 = 156; seven give exactly 372, so an eighth adds no height. Zero
// rows count as one, 48.
int listHeight(int rows) {
    const int n = std::max(rows, 1);
    return std::min(372, n * 48 + (n - 1) * 6);
}

} // namespace brimlark::IntegrationActionCatalog
