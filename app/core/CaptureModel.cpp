/*
 * Converts the capture records to and from JSON, and hashes audio devices. Each record has a
 * writer and a reader that must name the same keys with the same types. Nested records go through
 * their own pair: a capture holds a region and recording options, and a preset wraps the same
 * options. Readers run inside a decoding scope that is given the record's name, and fill the
 * caller's object field by field.
 */
#include "CaptureModel.h"

#include "app/core/RecordCoding.h"

namespace brimlark {

using json::optional;
using json::put;
using json::required;

// Both fallbacks end in a circle: absent text returns early, and text that matches no preset, such
// as "square", gives none from the lookup and takes the default. "screen-side-fade" gives
// screenSideFade.
WebcamShapePreset webcamShapeOrCircle(const std::optional<std::string>& text) {
    if (!text) return WebcamShapePreset::circle;
    return json::enumFromString<WebcamShapePreset>(*text).value_or(WebcamShapePreset::circle);
}

void to_json(json::Json& j, const CaptureRect& v) {
    put(j, "x", v.x);
    put(j, "y", v.y);
    put(j, "width", v.width);
    put(j, "height", v.height);
}

void from_json(const json::Json& j, CaptureRect& v) {
    // Fields are assigned straight into `v` as they are read, so when "width" is missing, x and y
    // have already been overwritten. Don't use the object after a failed read; the other readers
    // here work the same way.
    json::decodingRecord("CaptureRect", [&] {
        v.x = required<double>(j, "x");
        v.y = required<double>(j, "y");
        v.width = required<double>(j, "width");
        v.height = required<double>(j, "height");
    });
}

void to_json(json::Json& j, const UploadTarget& v) {
    put(j, "visibility", v.visibility);
    put(j, "teamId", v.teamId);
}

void from_json(const json::Json& j, UploadTarget& v) {
    json::decodingRecord("UploadTarget", [&] {
        v.visibility = required<std::string>(j, "visibility");
        v.teamId = required<std::string>(j, "teamId");
    });
}

// A field added here also needs its line in the reader below, or it is lost on the next load.
void to_json(json::Json& j, const RecordingOptions& v) {
    put(j, "sourceKind", v.sourceKind);
    put(j, "windowID", v.windowID);
    put(j, "systemAudioEnabled", v.systemAudioEnabled);
    put(j, "microphoneEnabled", v.microphoneEnabled);
    put(j, "microphoneDeviceId", v.microphoneDeviceId);
    put(j, "webcamEnabled", v.webcamEnabled);
    put(j, "webcamDeviceId", v.webcamDeviceId);
    put(j, "webcamPosition", v.webcamPosition);
    put(j, "webcamSize", v.webcamSize);
    put(j, "webcamShape", v.webcamShape);
    put(j, "webcamFadeIntensityRaw", v.webcamFadeIntensityRaw);
    put(j, "frameStyle", v.frameStyle);
    put(j, "mouseClicksEnabledRaw", v.mouseClicksEnabledRaw);
    put(j, "drawingEnabledRaw", v.drawingEnabledRaw);
    put(j, "drawingColorHex", v.drawingColorHex);
    put(j, "webcamStartOffset", v.webcamStartOffset);
    put(j, "videoQuality", v.videoQuality);
    put(j, "webcamQuality", v.webcamQuality);
    put(j, "compressionEnabled", v.compressionEnabled);
    put(j, "compressionAmount", v.compressionAmount);
    put(j, "transcriptionEnabled", v.transcriptionEnabled);
}

void from_json(const json::Json& j, RecordingOptions& v) {
    json::decodingRecord("RecordingOptions", [&] {
        // Whether a field is required decides which stored records still load: one without
        // "videoQuality" is rejected, one without "webcamShape" is read with that option absent. A
        // new key should therefore be optional if records saved before it are to stay readable.
        v.sourceKind = required<RecordingSourceKind>(j, "sourceKind");
        v.windowID = optional<std::uint32_t>(j, "windowID");
        v.systemAudioEnabled = required<bool>(j, "systemAudioEnabled");
        v.microphoneEnabled = required<bool>(j, "microphoneEnabled");
        v.microphoneDeviceId = required<std::string>(j, "microphoneDeviceId");
        v.webcamEnabled = required<bool>(j, "webcamEnabled");
        v.webcamDeviceId = required<std::string>(j, "webcamDeviceId");
        v.webcamPosition = required<std::string>(j, "webcamPosition");
        v.webcamSize = required<std::int64_t>(j, "webcamSize");
        // Read as plain text, not as the enumeration, so a shape this code does not know is kept;
        // webcamShapeOrCircle() maps it when it is used.
        v.webcamShape = optional<std::string>(j, "webcamShape");
        v.webcamFadeIntensityRaw = optional<std::int64_t>(j, "webcamFadeIntensityRaw");
        v.frameStyle = optional<FrameStyle>(j, "frameStyle");
        v.mouseClicksEnabledRaw = optional<bool>(j, "mouseClicksEnabledRaw");
        v.drawingEnabledRaw = optional<bool>(j, "drawingEnabledRaw");
        v.drawingColorHex = optional<std::string>(j, "drawingColorHex");
        v.webcamStartOffset = optional<double>(j, "webcamStartOffset");
        v.videoQuality = required<std::string>(j, "videoQuality");
        v.webcamQuality = required<std::string>(j, "webcamQuality");
        v.compressionEnabled = required<bool>(j, "compressionEnabled");
        v.compressionAmount = required<std::int64_t>(j, "compressionAmount");
        v.transcriptionEnabled = required<bool>(j, "transcriptionEnabled");
    });
}

// The options sit under their own "options" key, not at the top level, and a preset whose options
// fail to decode fails with them.
void to_json(json::Json& j, const WindowRecordingPreset& v) { put(j, "options", v.options); }

void from_json(const json::Json& j, WindowRecordingPreset& v) {
    json::decodingRecord("WindowRecordingPreset", [&] { v.options = required<RecordingOptions>(j, "options"); });
}

void to_json(json::Json& j, const Capture& v) {
    put(j, "kind", v.kind);
    // File names and folders are parts of a path and can hold the same non-UTF-8 bytes, so they
    // take the path encoding too, as do the side-file paths below. The reader must use the
    // matching path functions for these keys.
    json::putPath(j, "path", v.path);
    json::putPath(j, "fileName", v.fileName);
    json::putPath(j, "folder", v.folder);
    put(j, "contentType", v.contentType);
    // The capture index stores whole seconds, so a capture with a fractional createdAt no longer
    // compares equal to itself after being saved and loaded.
    json::putDate(j, "createdAt", v.createdAt);
    json::putDate(j, "completedAt", v.completedAt);
    put(j, "size", v.size);
    put(j, "source", v.source);
    put(j, "region", v.region);
    put(j, "recordingOptions", v.recordingOptions);
    put(j, "uploadStatus", v.uploadStatus);
    put(j, "uploadError", v.uploadError);
    put(j, "shareUrl", v.shareUrl);
    put(j, "shareId", v.shareId);
    put(j, "shareVisibility", v.shareVisibility);
    put(j, "teamId", v.teamId);
    json::putPath(j, "transcriptPath", v.transcriptPath);
    put(j, "audioWarnings", v.audioWarnings);
    json::putPath(j, "webcamVideoPath", v.webcamVideoPath);
    json::putPath(j, "cursorDataPath", v.cursorDataPath);
    put(j, "tags", v.tags);
    put(j, "systemInfo", v.systemInfo);
}

void from_json(const json::Json& j, Capture& v) {
    json::decodingRecord("Capture", [&] {
        v.kind = required<CaptureKind>(j, "kind");
        // The path, file name and folder are stored and read separately, and nothing here checks
        // that they agree. Code that moves or renames a capture must update all three.
        v.path = json::requiredPath(j, "path");
        v.fileName = json::requiredPath(j, "fileName");
        v.folder = json::requiredPath(j, "folder");
        v.contentType = required<std::string>(j, "contentType");
        v.createdAt = json::requiredDate(j, "createdAt");
        v.completedAt = json::optionalDate(j, "completedAt");
        v.size = required<std::int64_t>(j, "size");
        v.source = required<std::string>(j, "source");
        v.region = optional<CaptureRect>(j, "region");
        v.recordingOptions = optional<RecordingOptions>(j, "recordingOptions");
        v.uploadStatus = required<std::string>(j, "uploadStatus");
        v.uploadError = required<std::string>(j, "uploadError");
        v.shareUrl = required<std::string>(j, "shareUrl");
        v.shareId = optional<std::string>(j, "shareId");
        v.shareVisibility = required<std::string>(j, "shareVisibility");
        v.teamId = required<std::string>(j, "teamId");
        // Required although a capture may have no transcript: that is an empty string here, not a
        // missing key. The webcam and cursor paths below use absence instead.
        v.transcriptPath = json::requiredPath(j, "transcriptPath");
        v.audioWarnings = required<std::vector<std::string>>(j, "audioWarnings");
        v.webcamVideoPath = json::optionalPath(j, "webcamVideoPath");
        v.cursorDataPath = json::optionalPath(j, "cursorDataPath");
        v.tags = required<std::vector<std::string>>(j, "tags");
        v.systemInfo = optional<SystemInfo>(j, "systemInfo");
    });
}

} // namespace brimlark

// Each field hashed here must also count in the device's equality; otherwise two equal devices
// could get different hashes and a hash container would miss one.
std::size_t std::hash<brimlark::AudioDevice>::operator()(const brimlark::AudioDevice& device) const noexcept {
    std::size_t seed = std::hash<std::string>{}(device.id);
    // Shifting the seed makes the order of the fields count. With a plain XOR, a device whose id
    // and name are the same text would cancel to zero whatever that text is. The added constant
    // makes even a zero hash change a zero seed, and overflow simply wraps in unsigned arithmetic.
    auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string>{}(device.name));
    mix(std::hash<bool>{}(device.isDefault));
    return seed;
}
