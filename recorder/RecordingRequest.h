#pragma once
// The parsed options of one `record` run.

#include "Arguments.h"

#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark::recorder {

// What a recording captures: an area of one display, one window, or the windows
// of one application.
enum class RecordingSourceKind { screen, window, app };

// Exactly "screen", "window" or "app"; nothing for any other text.
std::optional<RecordingSourceKind> recordingSourceKindFromText(std::string_view text);
std::string_view toText(RecordingSourceKind kind);

struct RecordingRequest {
    std::string outputPath;
    RecordingSourceKind sourceKind = RecordingSourceKind::screen;
    Rect region;  // points, global display space
    std::optional<std::uint32_t> windowId;
    std::optional<std::int32_t> applicationProcessId;
    bool systemAudioEnabled = false;
    bool microphoneEnabled = false;
    std::string microphoneDeviceId = "default";
    std::string videoQuality = "highest";
    std::optional<std::string> healthPath;
    std::optional<std::string> rawOutputPath;
    std::vector<std::uint32_t> excludedWindowIDs;

    bool operator==(const RecordingRequest&) const = default;
};

// Throws the RecorderError of the first option that fails, in option order.
RecordingRequest parseRecordingRequest(const Arguments& args);

} // namespace brimlark::recorder
