#pragma once
// What the review window's sharing header shows, decided without widgets: its texts for a state,
// the link row's label, and the table of link visibilities with the menu built from it.

#include <QString>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {

inline constexpr const char* kDefaultShareBusyLabel = "Uploading…";

// What the header shows: the link (empty before the first upload) and whether share work runs.
struct CaptureSharingState {
    std::string url;
    bool isBusy = false;
    std::string busyLabel = kDefaultShareBusyLabel;

    bool hasLink() const { return !url.empty(); }
    bool operator==(const CaptureSharingState&) const = default;
};

struct SharingHeaderTexts {
    QString status;        // the first line
    QString copyTitle;     // the copy button
    QString access;        // the line above the chip, also the chip's accessible description
    bool controlsEnabled;  // copy button and chip
    bool linkShown;        // the link row
    QString linkLabel;     // the URL as the row shows it

    bool operator==(const SharingHeaderTexts&) const = default;
};

SharingHeaderTexts sharingHeaderTexts(const CaptureSharingState& state);

// The URL without its "https://" parts, then without its "http://" parts, wherever they are.
QString shareLinkLabel(const QString& url);

// Who can open a shared recording. `value` is what the cloud service and the capture store.
struct VisibilityOption {
    const char* value;
    const char* label;
    const char* symbol;
    const char* detail;  // the menu item's tooltip
};

const std::array<VisibilityOption, 4>& visibilityOptions();
// The row whose value is exactly `value`; anything else, empty included, gives "unlisted".
const VisibilityOption& visibilityOption(std::string_view value);

struct VisibilityMenuEntry {
    QString value;
    QString label;
    QString symbol;
    QString tooltip;
    bool checked;

    bool operator==(const VisibilityMenuEntry&) const = default;
};

// One entry per option in table order; checked where the value equals the capture's visibility
// ("unlisted" when it is empty), so an unknown value checks nothing.
std::vector<VisibilityMenuEntry> visibilityMenuEntries(const std::string& shareVisibility);

} // namespace brimlark
