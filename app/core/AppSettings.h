#pragma once
// Every persistent setting of the application: the content of "settings.json".
// SettingsStore loads, normalises and saves it; everyone else reads its current value.

#include "app/core/FrameStyle.h"
#include "app/core/CaptureModel.h"
#include "app/core/UserFolders.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace brimlark {

struct AppSettings {
    std::string screenshotFolder;
    std::string recordingFolder;
    std::string saveFolder;  // always equal to screenshotFolder once normalised
    std::string shortcut;                // hot key "screenshot"
    std::string fullScreenShortcut;      // hot key "fullScreen"
    std::string recordingShortcut;       // hot key "recording"
    std::string recordingStopShortcut;   // hot key "stopRecording"
    bool recordingSystemAudioEnabled = false;
    bool recordingMicrophoneEnabled = false;
    std::string recordingMicrophoneDeviceId;
    bool recordingWebcamEnabled = false;
    std::string recordingWebcamDeviceId;
    std::string recordingWebcamPosition;
    std::int64_t recordingWebcamSize = 0;
    std::optional<std::string> recordingWebcamShape;
    std::optional<std::int64_t> recordingWebcamFadeIntensityRaw;
    std::optional<WindowRecordingPreset> windowRecordingPreset;
    std::optional<bool> recordingFrameEnabledRaw;           // absent: off
    std::optional<FrameBackground> recordingFrameBackground; // absent: the "aurora" gradient
    std::optional<double> recordingFramePaddingRaw;         // absent: 0.06
    std::string recordingVideoQuality;
    std::string recordingWebcamQuality;
    bool copyAfterCapture = false;
    bool showSelectionButtons = false;
    UploadTarget defaultUploadTarget;
    std::map<std::string, std::string> teamWorkspaceKeys;  // secret: never log
    std::string dashboardKey;                              // secret: never log
    std::optional<bool> skipIntentPickerRaw;               // carried unchanged
    std::optional<bool> recordingSuppressNotificationsRaw;
    std::optional<bool> recordingCloudTranscriptionEnabledRaw;
    std::optional<bool> recordingAutoZoomEnabledRaw;

    bool operator==(const AppSettings&) const = default;

    // The factory settings, with the capture folders under the given pictures folder.
    static AppSettings defaults(const UserFolders& folders = UserFolders::current());

    // A copy with every normalisation rule applied; the fallbacks come from the
    // factory settings of `folders`. Normalising twice changes nothing.
    AppSettings normalized(const UserFolders& folders = UserFolders::current()) const;

    // `folder` unchanged, or `fallback` when it is home's Downloads, Documents or
    // Desktop folder or lies inside one (compared after standardising the path).
    static std::string redirectingProtectedFolder(const std::string& folder, const std::string& fallback,
                                                  const std::string& home);

    // The frame style new recordings get.
    FrameStyle recordingFrameStyle() const;
};

// The value lists normalisation keeps values to, each in its order.
inline constexpr std::array<std::string_view, 4> kVideoQualities{"highest", "high", "balanced", "compact"};
inline constexpr std::array<std::string_view, 5> kWebcamQualities{"highest", "4k", "1080p", "720p", "480p"};
inline constexpr std::array<std::string_view, 4> kUploadVisibilities{"public", "unlisted", "private", "team"};

// Lexical standardisation: a leading "~" or "~/" becomes `home`, "." segments go,
// ".." segments take out the one before them, and a trailing "/" is dropped.
std::string standardizedPath(const std::string& path, const std::string& home);

void to_json(json::Json& j, const AppSettings& v);
void from_json(const json::Json& j, AppSettings& v);

} // namespace brimlark
