#pragma once
// The options of one `record` run of the helper, as a value both sides share:
// the application builds the helper's command line with toArguments(), the
// helper reads it back with parseRecordingRequest().

#include "RecorderArguments.h"
#include "RecordingSourceKind.h"

#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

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

    // "record" and its options, each value a separate entry: the output, the
    // kind, the region rounded to whole points (halves away from zero), both
    // audio switches, the microphone ("default" for none named) and the quality
    // always; the window id for a window recording, the excluded windows, the
    // health path, the application's process and the raw copy only when set.
    // Throws RecorderError::invalidArgument("region") for a region coordinate
    // that is not finite or does not fit a 64-bit integer.
    Arguments toArguments() const;
};

// Throws the RecorderError of the first option that fails, in option order.
RecordingRequest parseRecordingRequest(const Arguments& args);

} // namespace brimlark
