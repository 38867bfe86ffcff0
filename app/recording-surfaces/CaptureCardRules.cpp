/*
 * Turns a capture's data and upload status into the texts, symbols and flags that the cards draw.
 * Each function works from its arguments alone and keeps no state between calls, so the current
 * time, the locale and the previous upload status are passed in by the caller. Status strings are
 * read through uploadStateOf(), and hasShareLink() builds on it to decide which items uploadMenu()
 * offers. A capture found by recentEntry() can go straight into those last two, which accept null.
 */
#include "CaptureCardRules.h"

#include "app/core/ClockText.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>

namespace brimlark {

std::optional<QString> formatDuration(double seconds) {
    // Longer than any recording can be: the tile keeps its dash.
    if (seconds > 1e12) return std::nullopt;
    // NaN and negative values get past the limit above, since neither compares greater.
    // clockText() judges them, and its empty result is passed on as none.
    const auto text = clockText(seconds);
    return text ? std::optional(QString::fromStdString(*text)) : std::nullopt;
}

QString captureDateText(Date created, Date now, const QLocale& locale, const QTimeZone& timeZone) {
    using std::chrono::milliseconds;
    // Both dates go through the same time zone, so the days compared below belong to one calendar.
    const auto at = [&](Date date) {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<milliseconds>(date.time_since_epoch()).count(), timeZone);
    };
    const QDateTime when = at(created);
    // Calendar days decide, not elapsed hours: a capture made at 23:50 and looked at by 00:10
    // reads "Yesterday" after twenty minutes. A date later than today falls through to the month
    // and day form.
    const QDate today = at(now).date();
    const QString time = locale.toString(when.time(), QLocale::ShortFormat);
    if (when.date() == today) return QStringLiteral("Today, ") + time;
    if (when.date() == today.addDays(-1)) return QStringLiteral("Yesterday, ") + time;
    return locale.toString(when.date(), QStringLiteral("MMM d")) + QStringLiteral(", ") + time;
}

// Each unit is tried on its rounded value, and 1000 moves on to the next. 400 bytes round to 0 KB
// and are lifted to "1 KB"; 1,234,567 bytes give 1235 KB, too many, and then "1.2 MB" in a locale
// with a decimal point.
QString captureSizeText(std::int64_t bytes, const QLocale& locale) {
    if (bytes < 1) return {};
    const double value = static_cast<double>(bytes);
    // The unit is chosen after rounding, so 999,999 bytes read "1.0 MB", never "1000 KB".
    const double kilobytes = std::max(1.0, std::round(value / 1e3));
    if (kilobytes < 1000) return locale.toString(kilobytes, 'f', 0) + QStringLiteral(" KB");
    // Dividing by 1e5, rounding and dividing by 10 keeps one decimal. 999,960,000 bytes become
    // 10000 tenths, so 1000 MB, and therefore read "1.00 GB" rather than "1000.0 MB".
    const double megabytes = std::round(value / 1e5) / 10;
    if (megabytes < 1000) return locale.toString(megabytes, 'f', 1) + QStringLiteral(" MB");
    return locale.toString(value / 1e9, 'f', 2) + QStringLiteral(" GB");
}

// Only the last extension goes: "clip.final.mov" becomes "clip.final".
QString captureDisplayName(const std::string& fileName) {
    const QString name = QString::fromStdString(fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// The match is exact and case-sensitive, so "Uploaded" with a capital counts as idle.
UploadState uploadStateOf(const std::string& status) {
    if (status == "uploading") return UploadState::uploading;
    if (status == "uploaded") return UploadState::uploaded;
    if (status == "failed") return UploadState::failed;
    return UploadState::idle;
}

// Returns the first match as a pointer into `recents`, so it must not be used once that vector is
// changed or destroyed.
const Capture* recentEntry(const std::vector<Capture>& recents, const std::string& path) {
    for (const Capture& capture : recents)
        if (capture.path == path) return &capture;
    return nullptr;
}

CompleteCardUploadLook completeCardUploadLook(UploadState state) {
    // With no default case, a compiler can warn when a state is added without a look; idle leaves
    // the switch for the return below.
    switch (state) {
    case UploadState::uploading: return {QStringLiteral("Uploading…"), true, true};
    case UploadState::uploaded: return {QStringLiteral("Uploaded · link copied"), false, false};
    case UploadState::failed: return {QStringLiteral("Retry upload"), false, false};
    case UploadState::idle: break;
    }
    return {QStringLiteral("Upload to cloud"), false, false};
}

UploadChipLook uploadChipLook(const std::string& status, const std::string& shareUrl, const std::string& lastStatus) {
    switch (uploadStateOf(status)) {
    case UploadState::uploaded:
        // Without a link the tip does not offer to copy one, in line with hasShareLink(). The
        // caller must pass the status of the refresh before as `lastStatus`: once that is
        // "uploaded" too, the overlay is hidden and the completion does not play again.
        return {shareUrl.empty() ? QStringLiteral("Uploaded") : QStringLiteral("Copy share link"),
                QStringLiteral("checkmark.icloud"),
                lastStatus == "uploading" ? UploadOverlay::completion : UploadOverlay::hidden};
    case UploadState::uploading:
        return {QStringLiteral("Uploading…"), QStringLiteral("arrow.triangle.2.circlepath.icloud"), UploadOverlay::spinner};
    case UploadState::failed:
        return {QStringLiteral("Retry upload"), QStringLiteral("exclamationmark.icloud"), UploadOverlay::hidden};
    case UploadState::idle: break;
    }
    return {QStringLiteral("Upload to cloud"), QStringLiteral("icloud.and.arrow.up"), UploadOverlay::hidden};
}

bool hasShareLink(const Capture* entry) {
    // The null test comes first because the rest dereferences the entry. A URL on an entry whose
    // status is "uploading" or "failed" does not count as a link.
    return entry && uploadStateOf(entry->uploadStatus) == UploadState::uploaded && !entry->shareUrl.empty();
}

// A null entry or one without a link gives six rows: the upload, a separator, the "Send to"
// heading and three disabled targets. A link adds "Copy share link" and the "Visibility" submenu
// after the first row.
std::vector<UploadMenuItem> uploadMenu(const Capture* entry, bool canUpload, bool canChangeVisibility) {
    std::vector<UploadMenuItem> items;
    // With a link, "Upload to cloud" copies it, which needs no service.
    items.push_back({.title = QStringLiteral("Upload to cloud"),
                     .symbol = QStringLiteral("icloud.and.arrow.up"),
                     .enabled = canUpload || hasShareLink(entry),
                     .command = UploadMenuCommand::upload});
    if (hasShareLink(entry)) {
        items.push_back({.title = QStringLiteral("Copy share link"),
                         .symbol = QStringLiteral("link"),
                         .command = UploadMenuCommand::copyLink});
        // The entry cannot be null here, since hasShareLink() has just accepted it. An empty
        // visibility is shown as "unlisted"; a value other than the two below leaves both choices
        // unchecked.
        const QString visibility =
            entry->shareVisibility.empty() ? QStringLiteral("unlisted") : QString::fromStdString(entry->shareVisibility);
        UploadMenuItem submenu{.title = QStringLiteral("Visibility"), .symbol = QStringLiteral("eye")};
        for (const auto& [title, symbol, value] :
             {std::tuple{"Anyone with the link", "link", "unlisted"}, std::tuple{"Only me", "lock.fill", "private"}}) {
            // Without permission to change it, the current visibility is still checked, only
            // disabled. The command sits on these children and `value` tells them apart; the
            // submenu row itself keeps the command none.
            submenu.children.push_back({.title = QString::fromUtf8(title),
                                        .symbol = QString::fromUtf8(symbol),
                                        .enabled = canChangeVisibility,
                                        .checked = visibility == QLatin1String(value),
                                        .command = UploadMenuCommand::visibility,
                                        .value = QString::fromUtf8(value)});
        }
        items.push_back(std::move(submenu));
    }
    items.push_back({.separator = true});
    // A heading made from an ordinary item: disabled and without a command, so it cannot be
    // chosen.
    items.push_back({.title = QStringLiteral("Send to"), .enabled = false});
    for (const auto& [name, symbol] : {std::pair{"Slack", "bubble.left.and.bubble.right.fill"},
                                       std::pair{"Jira", "ladybug.fill"},
                                       std::pair{"Linear", "line.3.horizontal.decrease.circle.fill"}}) {
        items.push_back({.title = QString::fromUtf8(name) + QStringLiteral("  (Coming soon)"),
                         .symbol = QString::fromUtf8(symbol),
                         .enabled = false});
    }
    return items;
}

// An empty `succeeded` means no copy result to show, which differs from false, a copy that failed.
// Presence is therefore tested before the value is read.
CopyChipLook copyChipLook(CaptureKind kind, std::optional<bool> succeeded) {
    const bool screenshot = kind == CaptureKind::screenshot;
    if (!succeeded)
        return {QStringLiteral("doc.on.doc"),
                screenshot ? QStringLiteral("Copy screenshot") : QStringLiteral("Copy recording file")};
    if (*succeeded)
        return {QStringLiteral("checkmark"),
                screenshot ? QStringLiteral("Screenshot copied") : QStringLiteral("Recording file copied")};
    return {QStringLiteral("exclamationmark.triangle"),
            screenshot ? QStringLiteral("Could not copy screenshot") : QStringLiteral("Could not copy recording file")};
}

} // namespace brimlark
