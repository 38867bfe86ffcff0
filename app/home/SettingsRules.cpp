/*
 * Turns stored settings, microphones, the account session and recent captures into the items,
 * indexes and text that the settings controls show, and turns typed or chosen values back into
 * what is stored. The functions share no changing state and neither touch a widget nor save. A
 * pop-up takes two steps: one function builds its items, then another finds the row of the stored
 * value in that same list. When nothing matches, the sharing lookup falls back to the first row,
 * while the others return no index and leave the choice to the caller.
 */
#include "app/home/SettingsRules.h"

#include "app/capture/HotKeyManager.h"
#include "app/core/VideoQualityPresets.h"
#include "app/recorder-client/RecordingInputDevices.h"

#include <QStringList>


#include <algorithm>
#include <array>
#include <cmath>

namespace brimlark {
namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A product above this many pixels a side is no display this program records.
constexpr double kLargestDisplaySide = 1 << 16;

// The product is cut, not rounded: 1366.5 points at scale 1.5 make 2049.75 and give 2049.
std::optional<std::int64_t> displayPixels(double points, double scale) {
    const double pixels = std::trunc(points * scale);
    // The finite test is needed for NaN, which passes both comparisons and would make the cast
    // undefined.
    if (!std::isfinite(pixels) || pixels < 1 || pixels > kLargestDisplaySide) return std::nullopt;
    return static_cast<std::int64_t>(pixels);
}

QString providerName(CloudAuthProvider provider) {
    switch (provider) {
    case CloudAuthProvider::apple: return QStringLiteral("Apple");
    case CloudAuthProvider::google: return QStringLiteral("Google");
    case CloudAuthProvider::github: return QStringLiteral("GitHub");
    case CloudAuthProvider::email: return QStringLiteral("Email");
    }
    return QStringLiteral("Email");
}

} // namespace

// Counts code points, so an emoji outside the basic plane counts once, not twice. Six characters
// give 76 and are raised to 78; seven give 84. The cap of 10,000 keeps the product within int.
int settingsButtonMinimumWidth(const QString& title) {
    const auto characters = static_cast<int>(std::min<qsizetype>(title.toUcs4().size(), 10'000));
    return std::max(8 * characters + 28, 78);
}

std::string shortcutToStore(const QString& typed) { return storedAccelerator(typed.trimmed().toStdString()); }

QString shortcutToShow(const std::string& stored) { return text(acceleratorLabel(stored)); }

// All values are tried before any title. A stored "4K" matches no webcam value, since that is
// "4k", but is then found by its title.
std::optional<int> popupIndexFor(const std::vector<SettingsPopupItem>& items, const std::string& stored) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].value == stored) return static_cast<int>(i);
    const QString title = QString::fromStdString(stored);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].title == title) return static_cast<int>(i);
    return std::nullopt;
}

std::vector<SettingsPopupItem> videoQualityItems() {
    std::vector<SettingsPopupItem> items;
    for (const VideoQualityPreset& preset : VideoQualityPresets::all)
        items.push_back({text(preset.title), std::string(preset.id), {}});
    return items;
}

std::vector<SettingsPopupItem> webcamQualityItems() {
    return {{QStringLiteral("Highest"), "highest", {}},
            {QStringLiteral("4K"), "4k", {}},
            {QStringLiteral("1080p"), "1080p", {}},
            {QStringLiteral("720p"), "720p", {}},
            {QStringLiteral("480p"), "480p", {}}};
}

std::vector<SettingsPopupItem> microphoneItems(const std::vector<AudioDevice>& devices) {
    // Must stay first: microphoneIndexFor answers 0 for the default without looking at the item.
    std::vector<SettingsPopupItem> items{{QStringLiteral("default"), std::nullopt, QStringLiteral("mic.fill")}};
    for (const AudioDevice& device : devices)
        items.push_back({QString::fromStdString(device.name), device.id, microphoneSymbol(device)});
    return items;
}

// Matches by id only, so two devices with one name are not confused. A stored device that is not
// in the list gives no index rather than the default.
std::optional<int> microphoneIndexFor(const std::vector<SettingsPopupItem>& items, const std::string& storedId) {
    if (items.empty()) return std::nullopt;
    if (storedId.empty() || storedId == "default") return 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].value == storedId) return static_cast<int>(i);
    return std::nullopt;
}

std::vector<SettingsPopupItem> defaultSharingItems(const std::string& storedVisibility) {
    std::vector<SettingsPopupItem> items{{QStringLiteral("Only me (private)"), "private", {}},
                                         {QStringLiteral("Anyone with the link"), "unlisted", {}}};
    // Offered only while already stored; after another choice, the next rebuilt list no longer has
    // it.
    if (storedVisibility == "public") items.push_back({QStringLiteral("Public"), "public", {}});
    if (storedVisibility == "team") items.push_back({QStringLiteral("Team"), "team", {}});
    return items;
}

int defaultSharingIndexFor(const std::vector<SettingsPopupItem>& items, const std::string& storedVisibility) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].value == storedVisibility) return static_cast<int>(i);
    return 0;
}

// Works on a copy, so the other fields carry over. The team id survives only if the choice is
// "team"; no choice means "private".
UploadTarget uploadTargetAfterChoice(UploadTarget current, const std::optional<std::string>& chosen) {
    current.visibility = chosen.value_or("private");
    if (current.visibility != "team") current.teamId.clear();
    return current;
}

// Both sides must be usable, or the fixed 3456 by 2234 replaces the pair; a good width is never
// mixed with a fallback height.
PixelSize captionPixelSize(const std::optional<CaptionDisplay>& display) {
    if (display) {
        const auto width = displayPixels(display->width, display->scale);
        const auto height = displayPixels(display->height, display->scale);
        if (width && height) return {*width, *height};
    }
    return {1728 * 2, 1117 * 2};
}

QString accountStatusText(const std::optional<CloudAuthSession>& session) {
    if (!session)
        return QStringLiteral("Not signed in.\nCapture, record, copy, and export stay available. Sign in only when you "
                              "upload.");
    const QString who =
        session->email.empty() ? QStringLiteral("Brimlark account") : QString::fromStdString(session->email);
    return who + QStringLiteral("\nSigned in with ") + providerName(session->provider) + QLatin1Char('.');
}

QString recentCapturesText(const std::vector<Capture>& captures) {
    if (captures.empty()) return QStringLiteral("No recent captures yet.");
    QStringList lines;
    // Keeps the caller's order and stops at ten, so twelve captures give the first ten lines.
    for (std::size_t i = 0; i < captures.size() && i < 10; ++i) {
        const Capture& capture = captures[i];
        const QString kind =
            capture.kind == CaptureKind::recording ? QStringLiteral("Recording: ") : QStringLiteral("Screenshot: ");
        lines << kind + QString::fromStdString(capture.fileName);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace brimlark
