/*
 * Keeps one tick per destination and works out the rest on demand: the count, the button's title
 * and its enabled state all come from selectedDestinations(), so they follow each setSelected()
 * with nothing to refresh.
 */
#include "ExportSheetChoices.h"

#include <algorithm>

namespace brimlark {

namespace {
bool contains(const std::vector<ExportDestination>& list, ExportDestination destination) {
    return std::find(list.begin(), list.end(), destination) != list.end();
}
} // namespace

ExportSheetChoices::ExportSheetChoices(std::optional<RecordingIntent> intent)
    : intent_(intent), ordered_(orderDestinations(intent)) {
    if (intent) recommended_ = recommendedDestinations(*intent);
    // Needs recommended_ filled first; without an intent it is still empty, so each row starts as
    // false.
    for (const ExportDestination destination : ordered_) selected_[destination] = contains(recommended_, destination);
}

std::vector<ExportDestination> ExportSheetChoices::orderDestinations(std::optional<RecordingIntent> intent) {
    std::vector<ExportDestination> order;
    if (intent)
        for (const ExportDestination destination : recommendedDestinations(*intent))
            if (!contains(order, destination)) order.push_back(destination);
    // Skips what the recommendations already placed: with A, B, C declared and C, A, C
    // recommended, the order is C, A, B.
    for (const ExportDestination destination : allExportDestinations)
        if (!contains(order, destination)) order.push_back(destination);
    return order;
}

bool ExportSheetChoices::isRecommended(ExportDestination destination) const {
    return contains(recommended_, destination);
}

bool ExportSheetChoices::isSelected(ExportDestination destination) const {
    const auto found = selected_.find(destination);
    // A destination with no entry counts as unticked, and find() adds none, as operator[] would.
    return found != selected_.end() && found->second;
}

void ExportSheetChoices::setSelected(ExportDestination destination, bool selected) { selected_[destination] = selected; }

int ExportSheetChoices::selectedCount() const { return static_cast<int>(selectedDestinations().size()); }

std::vector<ExportDestination> ExportSheetChoices::selectedDestinations() const {
    std::vector<ExportDestination> chosen;
    // Walks ordered_ because the map iterates by enum value; a tick on a destination outside
    // ordered_ is stored but not counted.
    for (const ExportDestination destination : ordered_)
        if (isSelected(destination)) chosen.push_back(destination);
    return chosen;
}

std::string ExportSheetChoices::exportButtonTitle() const {
    const int count = selectedCount();
    return count == 0 ? "Export" : "Export " + std::to_string(count);
}

} // namespace brimlark
