#pragma once
// Where the share-recording sheet can send a recording. The raw values of the four tools are the
// cloud service's integration provider ids; the grid shows the destinations in this order.

#include <QColor>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace brimlark {

enum class ShareDestination { slack, jira, linear, confluence, more };

inline constexpr std::array<ShareDestination, 5> kShareDestinations{
    ShareDestination::slack, ShareDestination::jira, ShareDestination::linear, ShareDestination::confluence,
    ShareDestination::more};

// "slack", "jira", "linear", "confluence", "more".
std::string_view rawValue(ShareDestination destination);
// The destination with that raw value (exact text); none for any other text.
std::optional<ShareDestination> shareDestination(std::string_view raw);
// The name shown in labels and read out for its symbol: "Slack", "Jira" …
QString destinationTitle(ShareDestination destination);
// A SymbolIcons name.
QString destinationSymbol(ShareDestination destination);
// The destination's colour; More is a translucent white.
QColor destinationTint(ShareDestination destination);

} // namespace brimlark
