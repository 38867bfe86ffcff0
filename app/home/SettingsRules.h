#pragma once
// The settings window's rules as plain values, so tests read them as tables without a window: the
// card and button metrics, shortcut text, pop-up items and their selection (video quality,
// microphones told apart by id, default sharing with the stored "public" or "team" kept visible),
// the display the quality caption is computed for, and the account and recent-captures texts.

#include "RecordingCore/RecorderQueries.h"
#include "RecordingCore/RecordingQuality.h"
#include "app/cloud/CloudAuthSession.h"
#include "app/core/CaptureModel.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace brimlark {

// Card rows: an inline row (control on the right) is exactly this high, a stacked row (control
// under the text) at least this high.
inline constexpr int kSettingsInlineRowHeight = 74;
inline constexpr int kSettingsStackedRowMinimumHeight = 122;
inline constexpr int kSettingsButtonHeight = 30;

// A settings button is at least wide enough for its title: max(8 × characters + 28, 78).
int settingsButtonMinimumWidth(const QString& title);

// What a shortcut field stores: the typed text without blanks and line breaks at either end, in the
// accelerator form when it names a shortcut ("ctrl+shift+7" → "CommandOrControl+Shift+7"). Nothing
// else is checked; an empty text becomes the field's default when the store normalises.
std::string shortcutToStore(const QString& typed);
// What a shortcut field shows for a stored accelerator: the key names the menus use ("Ctrl+Shift+7");
// a text that names no shortcut as stored.
QString shortcutToShow(const std::string& stored);

// One pop-up item: its title, the value it stands for (none for the microphone's "default") and
// the symbol shown with it (empty for none).
struct SettingsPopupItem {
    QString title;
    std::optional<std::string> value;
    QString symbol;
    bool operator==(const SettingsPopupItem&) const = default;
};

// The item to select for `stored`: the first whose value equals it, else the first whose title
// does; none leaves the pop-up's selection as it is.
std::optional<int> popupIndexFor(const std::vector<SettingsPopupItem>& items, const std::string& stored);

// The video quality items: every preset in its order, titled with its label.
std::vector<SettingsPopupItem> videoQualityItems();
// The webcam quality items, a fixed list.
std::vector<SettingsPopupItem> webcamQualityItems();

// "default" first (no value), then one item per device in the order given, each standing for its
// id, so two devices with the same name stay two items; a lent phone shows "iphone" (microphoneSymbol).
std::vector<SettingsPopupItem> microphoneItems(const std::vector<AudioDevice>& devices);
// The stored device: "default" or empty selects the first item, an id the first item standing for
// it; an id no item stands for (a device not connected) leaves the selection as it is.
std::optional<int> microphoneIndexFor(const std::vector<SettingsPopupItem>& items, const std::string& storedId);

// The default sharing items: "Only me (private)" and "Anyone with the link", and while "public" or
// "team" is stored an item of its own for it, so the pop-up shows what is stored.
std::vector<SettingsPopupItem> defaultSharingItems(const std::string& storedVisibility);
// The item whose value is stored, else the first.
int defaultSharingIndexFor(const std::vector<SettingsPopupItem>& items, const std::string& storedVisibility);
// The target after choosing an item (none chosen counts as "private"); a team id stays only with "team".
UploadTarget uploadTargetAfterChoice(UploadTarget current, const std::optional<std::string>& chosen);

// The display the quality caption estimates for: its size in points and its pixel ratio.
struct CaptionDisplay {
    double width = 0;
    double height = 0;
    double scale = 0;
};
// Points × ratio, truncated. No display, or one whose pixel size is not a positive whole number
// in range, counts as 1728 × 1117 at 2.
PixelSize captionPixelSize(const std::optional<CaptionDisplay>& display);

// The account card's text: the e-mail (or "Brimlark account") and the provider on a second line,
// or the signed-out explanation.
QString accountStatusText(const std::optional<CloudAuthSession>& session);

// At most ten captures, in the given order, one "Recording: " or "Screenshot: " line each;
// "No recent captures yet." for none.
QString recentCapturesText(const std::vector<Capture>& captures);

} // namespace brimlark
