#pragma once
// What the post-capture cards show, as plain rules the cards only draw: the duration, date, size and
// name texts, the upload states of the recording-complete card and of the preview card's chip, the
// chip's menu, and the copy chip's feedback. No widget here, so every table is a test as it stands.

#include "app/core/CaptureModel.h"
#include "platform/foundation/Time.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

// The application's clock text with hours ("m:ss", from an hour on "h:mm:ss", whole seconds
// rounded half away from zero). None for a time that is not finite, below 0 or longer than any
// file lasts (the tile then keeps its dash).
std::optional<QString> formatDuration(double seconds);

// "Today, 4:05 PM", "Yesterday, 4:05 PM", else "Jan 3, 4:05 PM": the day decided in `timeZone`
// against `now`, the words of the time and month in `locale`.
QString captureDateText(Date created, Date now, const QLocale& locale, const QTimeZone& timeZone);

// The file size in 1000-based units: "512 KB" (no decimal), "12.3 MB", "1.25 GB"; bytes below a
// kilobyte count as "1 KB". Empty below 1 byte.
QString captureSizeText(std::int64_t bytes, const QLocale& locale);

// The file name up to, not including, its last "."; the whole name when it has none.
QString captureDisplayName(const std::string& fileName);

// The upload status as the cards know it; any value they do not know is idle.
enum class UploadState { idle, uploading, uploaded, failed };
UploadState uploadStateOf(const std::string& status);

// The capture of `recents` with `path`; null when there is none (the card then keeps what it had).
const Capture* recentEntry(const std::vector<Capture>& recents, const std::string& path);

// The recording-complete card's upload button, spinner and progress bar for a state.
struct CompleteCardUploadLook {
    QString title;
    bool spinning = false;     // the spinner inside the button
    bool progressShown = false; // the indeterminate bar under it
    bool operator==(const CompleteCardUploadLook&) const = default;
};
CompleteCardUploadLook completeCardUploadLook(UploadState state);

// The preview card's upload chip for the current entry, and what its round overlay does. The
// completion (a checkmark that springs in, then fades) plays only when the refresh before saw
// "uploading" and this one sees "uploaded".
enum class UploadOverlay { hidden, spinner, completion };
struct UploadChipLook {
    QString toolTip;
    QString symbol;
    UploadOverlay overlay = UploadOverlay::hidden;
    bool operator==(const UploadChipLook&) const = default;
};
UploadChipLook uploadChipLook(const std::string& status, const std::string& shareUrl, const std::string& lastStatus);

// The upload chip's menu. Items that the post-capture actions cannot carry out in this build are
// shown disabled, never as a click that does nothing.
enum class UploadMenuCommand { none, upload, copyLink, visibility };
struct UploadMenuItem {
    QString title;
    QString symbol;                 // empty: no image
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    UploadMenuCommand command = UploadMenuCommand::none;
    QString value;                  // the visibility a visibility item asks for
    std::vector<UploadMenuItem> children;
    bool operator==(const UploadMenuItem&) const = default;
};
// `entry`: the current entry of the card's capture, or null when the recents no longer hold it.
std::vector<UploadMenuItem> uploadMenu(const Capture* entry, bool canUpload, bool canChangeVisibility);
// Whether the entry is uploaded with a link to copy: then "Upload to cloud" copies the link instead
// of asking for another upload.
bool hasShareLink(const Capture* entry);

// The copy chip: its symbol and tool tip at rest, after a copy that worked, and after one that did not.
struct CopyChipLook {
    QString symbol;
    QString toolTip;
    bool operator==(const CopyChipLook&) const = default;
};
CopyChipLook copyChipLook(CaptureKind kind, std::optional<bool> succeeded);

} // namespace brimlark
