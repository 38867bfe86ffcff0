/*
 * Gives the raw text, title, icon name and colour of a share destination from one constant table,
 * and turns raw text back into a destination. The lookups by destination go through info().
 */
#include "ShareDestination.h"

namespace brimlark {

namespace {

struct DestinationInfo {
    std::string_view raw;
    const char* title;
    const char* symbol;
    QColor tint;
};

const DestinationInfo& info(ShareDestination destination) {
    static const std::array<DestinationInfo, 5> table{{
        {"slack", "Slack", "message", QColor::fromRgbF(0.29f, 0.10f, 0.45f)},
        {"jira", "Jira", "briefcase", QColor::fromRgbF(0.16f, 0.41f, 0.91f)},
        {"linear", "Linear", "checklist", QColor::fromRgbF(0.36f, 0.36f, 0.96f)},
        {"confluence", "Confluence", "book.closed", QColor::fromRgbF(0.10f, 0.49f, 0.95f)},
        {"more", "More", "ellipsis", QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.18f)},
    }};
    // The enum's value is the row number, so the rows must keep the enum's order: linear has the
    // value 2 and picks the third row. A new destination needs a row here too.
    return table[static_cast<std::size_t>(destination)];
}

} // namespace

std::string_view rawValue(ShareDestination destination) { return info(destination).raw; }

std::optional<ShareDestination> shareDestination(std::string_view raw) {
    for (ShareDestination destination : kShareDestinations)
        if (rawValue(destination) == raw) return destination;
    return std::nullopt;
}

QString destinationTitle(ShareDestination destination) { return QString::fromLatin1(info(destination).title); }

QString destinationSymbol(ShareDestination destination) { return QString::fromLatin1(info(destination).symbol); }

QColor destinationTint(ShareDestination destination) { return info(destination).tint; }

} // namespace brimlark
