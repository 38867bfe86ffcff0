#pragma once
// The outside tools a recording can go to: one action per tool, the tools this version can
// work with, and the ones the "Actions & connections" sheet lists, with the order and the
// texts that sheet shows. Provider identifiers are lower case ("jira", "github" …) and are
// handed on unchanged.

#include <QString>

#include <set>
#include <string>
#include <vector>

namespace brimlark {

struct IntegrationAction {
    std::string provider;
    QString title;
    QString subtitle;
    QString symbol;
    bool operator==(const IntegrationAction&) const = default;
};

namespace IntegrationActionCatalog {

const std::vector<IntegrationAction>& all();
const std::set<std::string>& supported();
const std::set<std::string>& connectSheetVisible();

// "GitHub", "MCP", else the identifier with its first letter in upper case ("Jira").
QString displayName(const std::string& provider);

// The sheet's actions: the visible ones, connected first, then the other supported ones, then
// the rest, each group in catalogue order.
std::vector<IntegrationAction> connectSheetActions(const std::set<std::string>& connected);

// The action's own subtitle when connected, "Not connected" when supported but not connected,
// "Coming soon" otherwise.
QString rowSubtitle(const IntegrationAction& action, const std::set<std::string>& connected);

// The row list's height for `rows` rows (at least one) of 48 with 6 between, at most 372.
int listHeight(int rows);

} // namespace IntegrationActionCatalog

} // namespace brimlark
