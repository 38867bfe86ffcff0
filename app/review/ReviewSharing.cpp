/*
 * Turns a sharing state and a stored visibility into the strings and flags the header draws, as
 * plain computation without widgets. The header hands its state to sharingHeaderTexts, which gets
 * the link row's text from shareLinkLabel. The visibility functions read one constant table, so a
 * looked-up option and a menu entry carry the same wording.
 */
#include "ReviewSharing.h"

namespace brimlark {

SharingHeaderTexts sharingHeaderTexts(const CaptureSharingState& state) {
    const QString access = state.hasLink() ? "Link access" : "Link access after upload";
    SharingHeaderTexts texts{.access = access, .controlsEnabled = !state.isBusy, .linkShown = state.hasLink()};
    // Busy wins over the link: while a recording that already has a link is being changed, status
    // and button both show the busy label and the link row stays visible.
    if (state.isBusy) {
        texts.status = texts.copyTitle = QString::fromStdString(state.busyLabel);
    } else if (state.hasLink()) {
        texts.status = "Cloud link ready";
        texts.copyTitle = "Copy link";
    } else {
        texts.status = "Stored on this computer";
        texts.copyTitle = "Upload and copy link";
    }
    if (texts.linkShown) texts.linkLabel = shareLinkLabel(QString::fromStdString(state.url));
    return texts;
}

QString shareLinkLabel(const QString& url) {
    QString label = url;
    label.remove("https://");
    label.remove("http://");
    return label;
}

const std::array<VisibilityOption, 4>& visibilityOptions() {
    static const std::array<VisibilityOption, 4> options{{
        {"public", "Public", "globe", "Listed publicly. Anyone can find and view."},
        {"unlisted", "Anyone with the link", "link", "Only people with the link can view."},
        {"team", "Team", "person.2", "Members of your team workspace can view."},
        {"private", "Only me", "lock", "Only you can view."},
    }};
    return options;
}

const VisibilityOption& visibilityOption(std::string_view value) {
    for (const auto& option : visibilityOptions())
        if (value == option.value) return option;
    // Index 1 is the "unlisted" row, so this fallback depends on the order of the table.
    return visibilityOptions()[1];
}

std::vector<VisibilityMenuEntry> visibilityMenuEntries(const std::string& shareVisibility) {
    const std::string current = shareVisibility.empty() ? "unlisted" : shareVisibility;
    std::vector<VisibilityMenuEntry> entries;
    for (const auto& option : visibilityOptions())
        entries.push_back({option.value, option.label, option.symbol, option.detail, current == option.value});
    return entries;
}

} // namespace brimlark
