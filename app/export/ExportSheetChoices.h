#pragma once
// What the export sheet decides before a run: the order of the destinations
// (the intent's recommendations first), which rows are ticked and recommended,
// and the Export button's title and state. A plain value the sheet draws.

#include "app/core/ExportDestination.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

class ExportSheetChoices {
public:
    // Without an intent nothing is ticked; with one, exactly its recommendations are.
    explicit ExportSheetChoices(std::optional<RecordingIntent> intent);

    // The intent's recommendations in their order, each once, then every other
    // destination in the declared order; the declared order without an intent
    // or when it recommends nothing.
    static std::vector<ExportDestination> orderDestinations(std::optional<RecordingIntent> intent);

    const std::optional<RecordingIntent>& intent() const { return intent_; }
    const std::vector<ExportDestination>& orderedDestinations() const { return ordered_; }
    bool isRecommended(ExportDestination destination) const;
    bool isSelected(ExportDestination destination) const;
    void setSelected(ExportDestination destination, bool selected);
    int selectedCount() const;
    // In the rows' order.
    std::vector<ExportDestination> selectedDestinations() const;

    // "Export" with nothing ticked, else "Export 3"; enabled with a tick and no run going.
    std::string exportButtonTitle() const;
    bool exportButtonEnabled(bool running) const { return selectedCount() >= 1 && !running; }

private:
    std::optional<RecordingIntent> intent_;
    std::vector<ExportDestination> ordered_;
    std::vector<ExportDestination> recommended_;
    std::map<ExportDestination, bool> selected_;
};

} // namespace brimlark
