/*
 * Supplies factory values for the settings, repairs loaded ones, converts them to and from JSON
 * and derives the options of a recording from them. from_json takes values as they are written;
 * normalized() is the step that brings them into range, taking its fallbacks from defaults(). The
 * frame style and RecordingOptions::from are computed from a settings value and repair some fields
 * again with the same helpers, so those fields come out right even from settings that were not
 * normalised. Everything here works on values: no state is shared, and paths are treated as text
 * without touching the disk.
 */
#include "AppSettings.h"

#include "WebcamCorner.h"

#include "app/core/RecordCoding.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace brimlark {

namespace {
constexpr std::int64_t kWebcamSizeMinimum = 88;
constexpr std::int64_t kWebcamSizeMaximum = 720;
constexpr std::int64_t kWebcamSizeMaximumSideFade = 4096;  // the side-fade shape may fill a screen side
// Stands in for an absent intensity only; a stored number out of range goes to the nearest bound
// instead.
constexpr std::int64_t kFadeIntensityDefault = 40;
constexpr double kFramePaddingDefault = 0.06;
constexpr double kFramePaddingMaximum = 0.18;

// The size is a template parameter because the value lists differ in length. The comparison is
// exact, so "Highest" does not match "highest".
template <size_t N>
bool inList(const std::array<std::string_view, N>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Only a string of length zero counts as unset; one made of spaces is kept.
std::string orIfEmpty(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

// Absent gives 40, 130 gives 100 and -5 gives 0. A stored 0 stays 0, since the test is for
// presence and not for the number.
std::int64_t clampedFadeIntensity(const std::optional<std::int64_t>& raw) {
    return raw ? std::clamp<std::int64_t>(*raw, 0, 100) : kFadeIntensityDefault;
}

double clampedPadding(double padding) { return std::clamp(padding, 0.0, kFramePaddingMaximum); }
} // namespace

// Works on the text alone, so symbolic links are not resolved and the path need not exist. With
// home "/home/u", "~/a/../b/" becomes "/home/u/b". A form such as "~name" is not expanded.
std::string standardizedPath(const std::string& path, const std::string& home) {
    std::string expanded = path;
    if (path == "~" || path.rfind("~/", 0) == 0) expanded = home + path.substr(1);
    // An empty path stays empty; without this return it would come out as "." at the end.
    if (expanded.empty()) return expanded;

    // Noted before splitting, because the segments no longer show whether there was a leading
    // slash.
    const bool absolute = expanded.front() == '/';
    std::vector<std::string> segments;
    size_t start = 0;
    // The bound is inclusive: after a trailing slash, start equals the size and yields one last
    // empty segment, which is skipped. The last segment sets start to size + 1, which ends the
    // loop.
    while (start <= expanded.size()) {
        size_t end = expanded.find('/', start);
        if (end == std::string::npos) end = expanded.size();
        std::string segment = expanded.substr(start, end - start);
        if (segment == "..") {
            // A kept ".." must not be taken out by the next one, so "../../a" stays whole, while
            // "a/../../b" becomes "../b". In an absolute path a ".." at the root has nothing to
            // remove and vanishes: "/../a" becomes "/a".
            if (!segments.empty() && segments.back() != "..") segments.pop_back();
            else if (!absolute) segments.push_back(segment);  // above a relative start: kept
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(std::move(segment));
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += "/";
        out += segments[i];
    }
    // Nothing is left of a relative path such as "a/..", which means the current folder.
    return out.empty() ? "." : out;
}

// Fields not named here keep their member initialisers, so the optional ones start absent and the
// keys empty.
AppSettings AppSettings::defaults(const UserFolders& folders) {
    const std::string screenshots = folders.captureFolder("screenshots");
    return AppSettings{
        .screenshotFolder = screenshots,
        .recordingFolder = folders.captureFolder("recordings"),
        .saveFolder = screenshots,
        .shortcut = "CommandOrControl+Shift+7",
        .fullScreenShortcut = "CommandOrControl+Shift+6",
        .recordingShortcut = "CommandOrControl+Shift+9",
        .recordingStopShortcut = "CommandOrControl+Shift+8",
        .recordingSystemAudioEnabled = false,
        .recordingMicrophoneEnabled = false,
        .recordingMicrophoneDeviceId = "default",
        .recordingWebcamEnabled = false,
        .recordingWebcamDeviceId = "default",
        .recordingWebcamPosition = "bottom-left",
        .recordingWebcamSize = 136,
        .recordingWebcamShape = "circle",
        .recordingVideoQuality = "highest",
        .recordingWebcamQuality = "1080p",
        .copyAfterCapture = false,
        .showSelectionButtons = false,
        .defaultUploadTarget = UploadTarget{"unlisted", ""},
    };
}

// Only the comparison uses the standardised path. A folder that passes is returned as it was
// written, with a "~" still in it, so whoever opens it has to expand it.
std::string AppSettings::redirectingProtectedFolder(const std::string& folder, const std::string& fallback,
                                                    const std::string& home) {
    const std::string standardized = standardizedPath(folder, home);
    for (const char* name : {"Downloads", "Documents", "Desktop"}) {
        const std::string protectedFolder = joinPath(home, name);
        // The added slash keeps the match to whole segments: "/home/u/Desktop/x" is caught,
        // "/home/u/Desktop2" is not.
        if (standardized == protectedFolder || standardized.rfind(protectedFolder + "/", 0) == 0) return fallback;
    }
    return folder;
}

// Starts from a full copy, so a field without a rule below passes through unchanged.
AppSettings AppSettings::normalized(const UserFolders& folders) const {
    const AppSettings factory = defaults(folders);
    AppSettings out = *this;

    // The first one that is not empty wins: screenshotFolder, then saveFolder, then the factory
    // folder. This has to read saveFolder before it is overwritten below.
    const std::string screenshots = orIfEmpty(orIfEmpty(screenshotFolder, saveFolder), factory.screenshotFolder);
    out.screenshotFolder = redirectingProtectedFolder(screenshots, factory.screenshotFolder, folders.home);
    out.recordingFolder = redirectingProtectedFolder(orIfEmpty(recordingFolder, factory.recordingFolder),
                                                     factory.recordingFolder, folders.home);
    out.saveFolder = out.screenshotFolder;

    UploadTarget& target = out.defaultUploadTarget;
    // Must come before the team check, which relies on a known visibility. An unknown one falls
    // back to "private", not to the factory's "unlisted".
    if (!inList(kUploadVisibilities, target.visibility)) target.visibility = "private";
    if (target.visibility == "team") {
        // Trimming comes first so that an id of spaces counts as empty. A team target without an
        // id has no team to go to and becomes "unlisted".
        target.teamId = QString::fromStdString(target.teamId).trimmed().toStdString();
        if (target.teamId.empty()) target.visibility = "unlisted";
    } else {
        // A team id is kept only together with "team" visibility.
        target.teamId.clear();
    }

    out.shortcut = orIfEmpty(shortcut, factory.shortcut);
    out.fullScreenShortcut = orIfEmpty(fullScreenShortcut, factory.fullScreenShortcut);
    out.recordingShortcut = orIfEmpty(recordingShortcut, factory.recordingShortcut);
    out.recordingStopShortcut = orIfEmpty(recordingStopShortcut, factory.recordingStopShortcut);

    out.recordingMicrophoneDeviceId = orIfEmpty(recordingMicrophoneDeviceId, "default");
    out.recordingWebcamDeviceId = orIfEmpty(recordingWebcamDeviceId, "default");
    // Either spelling is read; the settings keep the options' one.
    out.recordingWebcamPosition =
        std::string(positionText(parseWebcamCorner(recordingWebcamPosition).value_or(WebcamCorner::bottomLeft)));

    // Settled before the size, whose upper bound depends on the shape.
    const WebcamShapePreset shape = webcamShapeOrCircle(recordingWebcamShape);
    out.recordingWebcamShape = std::string(json::enumToString(shape));
    const std::int64_t sizeMaximum =
        shape == WebcamShapePreset::screenSideFade ? kWebcamSizeMaximumSideFade : kWebcamSizeMaximum;
    // A size of 1000 becomes 720 for a circle but stays 1000 for the side fade; 40 becomes 88 for
    // either.
    out.recordingWebcamSize = std::clamp(recordingWebcamSize, kWebcamSizeMinimum, sizeMaximum);

    // An absent padding stays absent, and recordingFrameStyle() fills in the default. The fade
    // intensity below differs: it always holds a value afterwards.
    if (recordingFramePaddingRaw) out.recordingFramePaddingRaw = clampedPadding(*recordingFramePaddingRaw);

    if (!inList(kVideoQualities, recordingVideoQuality)) out.recordingVideoQuality = "highest";
    if (!inList(kWebcamQualities, recordingWebcamQuality)) out.recordingWebcamQuality = "1080p";

    out.recordingWebcamFadeIntensityRaw = clampedFadeIntensity(recordingWebcamFadeIntensityRaw);

    // A pair needs both its parts; an entry with an empty key or an empty value is removed.
    std::erase_if(out.teamWorkspaceKeys, [](const auto& entry) { return entry.first.empty() || entry.second.empty(); });
    return out;
}

// Background and padding are filled in even when the frame is off, so a caller has to look at
// `enabled` before using them.
FrameStyle AppSettings::recordingFrameStyle() const {
    FrameStyle style = FrameStyle::enabledDefault();
    style.enabled = recordingFrameEnabledRaw.value_or(false);
    style.background = recordingFrameBackground.value_or(FrameBackground::gradient("aurora"));
    // Clamped here as well, because the settings may not have been normalised: 0.5 gives 0.18.
    style.padding = clampedPadding(recordingFramePaddingRaw.value_or(kFramePaddingDefault));
    return style;
}

// Device ids, shape, fade intensity and frame padding are repaired again here. Position, size and
// the two qualities are copied as they stand, so they are only in range if the settings were
// normalised.
RecordingOptions RecordingOptions::from(const AppSettings& settings, RecordingSourceKind sourceKind) {
    const FrameStyle frame = settings.recordingFrameStyle();
    // A disabled frame is passed on as no style at all. The compression and transcription values
    // are constants, not read from the settings.
    return RecordingOptions{
        .sourceKind = sourceKind,
        .windowID = std::nullopt,
        .systemAudioEnabled = settings.recordingSystemAudioEnabled,
        .microphoneEnabled = settings.recordingMicrophoneEnabled,
        .microphoneDeviceId = orIfEmpty(settings.recordingMicrophoneDeviceId, "default"),
        .webcamEnabled = settings.recordingWebcamEnabled,
        .webcamDeviceId = orIfEmpty(settings.recordingWebcamDeviceId, "default"),
        .webcamPosition = settings.recordingWebcamPosition,
        .webcamSize = settings.recordingWebcamSize,
        .webcamShape = std::string(json::enumToString(webcamShapeOrCircle(settings.recordingWebcamShape))),
        .webcamFadeIntensityRaw = clampedFadeIntensity(settings.recordingWebcamFadeIntensityRaw),
        .frameStyle = frame.enabled ? std::optional<FrameStyle>(frame) : std::nullopt,
        .videoQuality = settings.recordingVideoQuality,
        .webcamQuality = settings.recordingWebcamQuality,
        .compressionEnabled = false,
        .compressionAmount = 50,
        .transcriptionEnabled = true,
    };
}

// The key strings have to match those in from_json, so a new field needs a line in both functions.
void to_json(json::Json& j, const AppSettings& v) {
    using json::put;
    put(j, "screenshotFolder", v.screenshotFolder);
    put(j, "recordingFolder", v.recordingFolder);
    put(j, "saveFolder", v.saveFolder);
    put(j, "shortcut", v.shortcut);
    put(j, "fullScreenShortcut", v.fullScreenShortcut);
    put(j, "recordingShortcut", v.recordingShortcut);
    put(j, "recordingStopShortcut", v.recordingStopShortcut);
    put(j, "recordingSystemAudioEnabled", v.recordingSystemAudioEnabled);
    put(j, "recordingMicrophoneEnabled", v.recordingMicrophoneEnabled);
    put(j, "recordingMicrophoneDeviceId", v.recordingMicrophoneDeviceId);
    put(j, "recordingWebcamEnabled", v.recordingWebcamEnabled);
    put(j, "recordingWebcamDeviceId", v.recordingWebcamDeviceId);
    put(j, "recordingWebcamPosition", v.recordingWebcamPosition);
    put(j, "recordingWebcamSize", v.recordingWebcamSize);
    put(j, "recordingWebcamShape", v.recordingWebcamShape);
    put(j, "recordingWebcamFadeIntensityRaw", v.recordingWebcamFadeIntensityRaw);
    put(j, "windowRecordingPreset", v.windowRecordingPreset);
    put(j, "recordingFrameEnabledRaw", v.recordingFrameEnabledRaw);
    put(j, "recordingFrameBackground", v.recordingFrameBackground);
    put(j, "recordingFramePaddingRaw", v.recordingFramePaddingRaw);
    put(j, "recordingVideoQuality", v.recordingVideoQuality);
    put(j, "recordingWebcamQuality", v.recordingWebcamQuality);
    put(j, "copyAfterCapture", v.copyAfterCapture);
    put(j, "showSelectionButtons", v.showSelectionButtons);
    put(j, "defaultUploadTarget", v.defaultUploadTarget);
    // This map and the dashboard key are secrets, so the finished JSON must stay out of logs too.
    put(j, "teamWorkspaceKeys", v.teamWorkspaceKeys);
    put(j, "dashboardKey", v.dashboardKey);
    put(j, "skipIntentPickerRaw", v.skipIntentPickerRaw);
    put(j, "recordingSuppressNotificationsRaw", v.recordingSuppressNotificationsRaw);
    put(j, "recordingCloudTranscriptionEnabledRaw", v.recordingCloudTranscriptionEnabledRaw);
    put(j, "recordingAutoZoomEnabledRaw", v.recordingAutoZoomEnabledRaw);
}

// Fields are assigned straight into `v` in this order, so when one fails to decode, those before
// it have already changed. Ranges and value lists are not checked here.
void from_json(const json::Json& j, AppSettings& v) {
    json::decodingRecord("AppSettings", [&] {
        using json::optional;
        using json::required;
        v.screenshotFolder = required<std::string>(j, "screenshotFolder");
        v.recordingFolder = required<std::string>(j, "recordingFolder");
        v.saveFolder = required<std::string>(j, "saveFolder");
        v.shortcut = required<std::string>(j, "shortcut");
        v.fullScreenShortcut = required<std::string>(j, "fullScreenShortcut");
        v.recordingShortcut = required<std::string>(j, "recordingShortcut");
        v.recordingStopShortcut = required<std::string>(j, "recordingStopShortcut");
        v.recordingSystemAudioEnabled = required<bool>(j, "recordingSystemAudioEnabled");
        v.recordingMicrophoneEnabled = required<bool>(j, "recordingMicrophoneEnabled");
        v.recordingMicrophoneDeviceId = required<std::string>(j, "recordingMicrophoneDeviceId");
        v.recordingWebcamEnabled = required<bool>(j, "recordingWebcamEnabled");
        v.recordingWebcamDeviceId = required<std::string>(j, "recordingWebcamDeviceId");
        v.recordingWebcamPosition = required<std::string>(j, "recordingWebcamPosition");
        v.recordingWebcamSize = required<std::int64_t>(j, "recordingWebcamSize");
        // May be absent: normalized() writes a definite shape and fade intensity in either case.
        v.recordingWebcamShape = optional<std::string>(j, "recordingWebcamShape");
        v.recordingWebcamFadeIntensityRaw = optional<std::int64_t>(j, "recordingWebcamFadeIntensityRaw");
        v.windowRecordingPreset = optional<WindowRecordingPreset>(j, "windowRecordingPreset");
        v.recordingFrameEnabledRaw = optional<bool>(j, "recordingFrameEnabledRaw");
        v.recordingFrameBackground = optional<FrameBackground>(j, "recordingFrameBackground");
        v.recordingFramePaddingRaw = optional<double>(j, "recordingFramePaddingRaw");
        v.recordingVideoQuality = required<std::string>(j, "recordingVideoQuality");
        v.recordingWebcamQuality = required<std::string>(j, "recordingWebcamQuality");
        v.copyAfterCapture = required<bool>(j, "copyAfterCapture");
        v.showSelectionButtons = required<bool>(j, "showSelectionButtons");
        v.defaultUploadTarget = required<UploadTarget>(j, "defaultUploadTarget");
        v.teamWorkspaceKeys = required<std::map<std::string, std::string>>(j, "teamWorkspaceKeys");
        v.dashboardKey = required<std::string>(j, "dashboardKey");
        v.skipIntentPickerRaw = optional<bool>(j, "skipIntentPickerRaw");
        v.recordingSuppressNotificationsRaw = optional<bool>(j, "recordingSuppressNotificationsRaw");
        v.recordingCloudTranscriptionEnabledRaw = optional<bool>(j, "recordingCloudTranscriptionEnabledRaw");
        v.recordingAutoZoomEnabledRaw = optional<bool>(j, "recordingAutoZoomEnabledRaw");
    });
}

} // namespace brimlark
