#pragma once
// The value records nearly every part of the application passes around: one
// saved screenshot or recording (`Capture`), the choices for one recording
// (`RecordingOptions`), a region, the default share target, the saved
// window-recording preset and the recorder helper's reports.
//
// JSON: the field names are the keys; a missing or mistyped required key fails the
// whole record; absent optionals are left out; unknown keys are ignored;
// enumerations are their exact text (build one from text with
// json::enumFromString<E>, which gives none for unknown text); dates are ISO-8601.

#include "app/core/FrameStyle.h"
#include "app/core/SystemInfo.h"
#include "RecordingCore/RecorderQueries.h"  // AudioDevice, RecorderCapabilities: the helper's records
#include "RecordingCore/RecordingSourceKind.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Time.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

struct AppSettings;

enum class CaptureKind { screenshot, recording };
BRIMLARK_JSON_ENUM(CaptureKind, {CaptureKind::screenshot, "screenshot"}, {CaptureKind::recording, "recording"})

enum class WebcamShapePreset { circle, roundedPortrait3x4, screenSideFade };
BRIMLARK_JSON_ENUM(WebcamShapePreset, {WebcamShapePreset::circle, "circle"},
                   {WebcamShapePreset::roundedPortrait3x4, "rounded-portrait-3x4"},
                   {WebcamShapePreset::screenSideFade, "screen-side-fade"})
inline constexpr std::array<WebcamShapePreset, 3> allWebcamShapePresets{
    WebcamShapePreset::circle, WebcamShapePreset::roundedPortrait3x4, WebcamShapePreset::screenSideFade};

// Settings and options keep the shape as text, so an unknown text survives a
// round trip; readers map it here: unknown or absent text is a circle.
WebcamShapePreset webcamShapeOrCircle(const std::optional<std::string>& text);

// A desktop region in points: origin at the primary display's top-left corner, y downwards.
struct CaptureRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const CaptureRect&) const = default;
};

struct UploadTarget {
    std::string visibility;  // "public", "unlisted", "private" or "team" once normalised
    std::string teamId;      // the team of a "team" upload; empty otherwise
    bool operator==(const UploadTarget&) const = default;
};

// Every choice for one recording.
struct RecordingOptions {
    RecordingSourceKind sourceKind = RecordingSourceKind::screen;
    std::optional<std::uint32_t> windowID;  // the X11 window to record
    bool systemAudioEnabled = false;
    bool microphoneEnabled = false;
    std::string microphoneDeviceId;  // "default": the system's default input
    bool webcamEnabled = false;
    std::string webcamDeviceId;      // "default": the first listed camera
    std::string webcamPosition;      // "bottom-left", "bottom-right", "top-left", "top-right", "left-edge", "right-edge"
    std::int64_t webcamSize = 0;     // the bubble's base size in points
    std::optional<std::string> webcamShape;            // a WebcamShapePreset text
    std::optional<std::int64_t> webcamFadeIntensityRaw; // 0…100, for the screen-side-fade shape
    std::optional<FrameStyle> frameStyle;              // present only when framing is on
    std::optional<bool> mouseClicksEnabledRaw;
    std::optional<bool> drawingEnabledRaw;
    std::optional<std::string> drawingColorHex;
    std::optional<double> webcamStartOffset;  // seconds the webcam track started after the screen; never negative
    std::string videoQuality;                 // "highest", "high", "balanced", "compact"
    std::string webcamQuality;                // "highest", "4k", "1080p", "720p", "480p"
    bool compressionEnabled = false;
    std::int64_t compressionAmount = 0;
    bool transcriptionEnabled = false;

    bool operator==(const RecordingOptions&) const = default;

    // The options of a new recording, from the current settings (see AppSettings.cpp).
    static RecordingOptions from(const AppSettings& settings, RecordingSourceKind sourceKind);
};

// The saved setup of the window-recording configuration window.
struct WindowRecordingPreset {
    RecordingOptions options;
    bool operator==(const WindowRecordingPreset&) const = default;
};

// One screenshot or recording on disk. Its identity is its path.
struct Capture {
    CaptureKind kind = CaptureKind::screenshot;
    std::string path;         // absolute; the identity
    std::string fileName;     // last path component
    std::string folder;       // the folder holding the file
    std::string contentType;  // "image/png", "video/mp4", "video/quicktime"
    Date createdAt{};
    std::optional<Date> completedAt;
    std::int64_t size = 0;    // bytes
    std::string source;       // "manual-full-screen", "area", "disk-scan", "display", "window" or a preset's name
    std::optional<CaptureRect> region;
    std::optional<RecordingOptions> recordingOptions;  // absent for screenshots
    std::string uploadStatus;  // "idle", "uploading", "uploaded", "failed"
    std::string uploadError;   // message of the last failed upload; empty otherwise
    std::string shareUrl;
    std::optional<std::string> shareId;
    std::string shareVisibility;
    std::string teamId;
    std::string transcriptPath;  // empty when there is none
    std::vector<std::string> audioWarnings;
    std::optional<std::string> webcamVideoPath;
    std::optional<std::string> cursorDataPath;
    std::vector<std::string> tags;
    std::optional<SystemInfo> systemInfo;

    const std::string& id() const { return path; }
    bool operator==(const Capture&) const = default;
};

void to_json(json::Json& j, const CaptureRect& v);
void from_json(const json::Json& j, CaptureRect& v);
void to_json(json::Json& j, const UploadTarget& v);
void from_json(const json::Json& j, UploadTarget& v);
void to_json(json::Json& j, const RecordingOptions& v);
void from_json(const json::Json& j, RecordingOptions& v);
void to_json(json::Json& j, const WindowRecordingPreset& v);
void from_json(const json::Json& j, WindowRecordingPreset& v);
void to_json(json::Json& j, const Capture& v);
void from_json(const json::Json& j, Capture& v);

} // namespace brimlark

template <>
struct std::hash<brimlark::AudioDevice> {
    std::size_t operator()(const brimlark::AudioDevice& device) const noexcept;
};
