/*
 * Translates a recording request to and from the flag-and-value list that starts the helper.
 * Parsing fills in defaults, then checks that the chosen source kind has the target it needs;
 * writing leaves out optional flags that have nothing to say, and parsing reads their absence as
 * the same unset state. The two directions must agree on flag names and defaults, so a change to
 * one usually needs the matching change in the other.
 */
#include "RecordingRequest.h"

#include "RecorderError.h"

#include <cmath>

namespace brimlark {

namespace {
// Below this a region is not worth a movie (and the encoder's minimum size).
constexpr double kMinimumRegionSide = 8;

// Treats a flag with an empty value like an absent flag, so an empty "--output" is reported as
// missing and an empty path never reaches the request as a set optional.
std::optional<std::string> nonEmptyValue(std::string_view flag, const Arguments& args) {
    auto value = argumentValue(flag, args);
    if (value && value->empty()) return std::nullopt;
    return value;
}
} // namespace

RecordingRequest parseRecordingRequest(const Arguments& args) {
    RecordingRequest request;

    auto output = nonEmptyValue("--output", args);
    if (!output) throw RecorderError::missingArgument("--output");
    request.outputPath = *output;

    // An unknown kind is not an error: it falls back to screen, and the request must then pass the
    // region check below.
    if (auto kind = argumentValue("--source-kind", args))
        request.sourceKind = recordingSourceKindFromText(*kind).value_or(RecordingSourceKind::screen);

    // Absent coordinates become 0. A missing width or height therefore fails the size check for a
    // screen recording, while window and app recordings go through without any region.
    request.region.x = optionalDoubleArgument("--x", args).value_or(0);
    request.region.y = optionalDoubleArgument("--y", args).value_or(0);
    request.region.width = optionalDoubleArgument("--width", args).value_or(0);
    request.region.height = optionalDoubleArgument("--height", args).value_or(0);

    request.windowId = optionalUInt32Argument("--window-id", args);
    request.applicationProcessId = optionalPidArgument("--app-pid", args);

    // Only the target of the chosen kind is required. This has to run after the region and both
    // ids have been read.
    switch (request.sourceKind) {
    case RecordingSourceKind::screen:
        if (request.region.width < kMinimumRegionSide || request.region.height < kMinimumRegionSide)
            throw RecorderError::invalidArgument("region");
        break;
    case RecordingSourceKind::window:
        if (!request.windowId) throw RecorderError::missingArgument("--window-id");
        break;
    case RecordingSourceKind::app:
        if (!request.applicationProcessId) throw RecorderError::missingArgument("--app-pid");
        break;
    }

    request.systemAudioEnabled = boolArgument("--system-audio", args);
    request.microphoneEnabled = boolArgument("--microphone", args);
    request.microphoneDeviceId = argumentValue("--microphone-id", args).value_or("default");
    request.videoQuality = normalizedVideoQuality(argumentValue("--video-quality", args));
    request.healthPath = nonEmptyValue("--health-path", args);
    request.rawOutputPath = nonEmptyValue("--raw-output", args);

    // Pieces that do not parse as a number are skipped without an error, so one bad entry does not
    // stop the recording.
    if (auto list = argumentValue("--exclude-window-ids", args)) {
        std::string_view rest = *list;
        while (true) {
            const size_t comma = rest.find(',');
            // With no comma left, `comma` is npos and substr takes the whole rest. The last piece
            // is thus handled before the loop ends.
            const std::string_view piece = rest.substr(0, comma);
            if (auto id = parseUInt32(piece)) request.excludedWindowIDs.push_back(*id);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return request;
}

namespace {
// Whole points as decimal text; the helper reads them back exactly.
std::string wholePoints(double value) {
    const double rounded = std::round(value);  // halves away from zero
    // 2^63 is the first double past the 64-bit range.
    if (!std::isfinite(rounded) || rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0)
        throw RecorderError::invalidArgument("region");
    // Casting a double outside the 64-bit range is undefined behaviour, so the check above must
    // come first. The lower bound is inclusive because -2^63 itself fits.
    return std::to_string(static_cast<std::int64_t>(rounded));
}

// Gives "12,40" for 12 and 40, the form the parser splits. The emptiness test marks the first id,
// since a written number is never empty text.
std::string joined(const std::vector<std::uint32_t>& ids) {
    std::string text;
    for (std::uint32_t id : ids) {
        if (!text.empty()) text += ',';
        text += std::to_string(id);
    }
    return text;
}
} // namespace

// Rounding happens before the helper checks the size: a screen region 7.6 points wide is written
// as "8" and accepted, one of 7.4 as "7" and refused.
Arguments RecordingRequest::toArguments() const {
    Arguments args{"record",
                   "--output", outputPath,
                   "--source-kind", std::string(toText(sourceKind)),
                   "--x", wholePoints(region.x),
                   "--y", wholePoints(region.y),
                   "--width", wholePoints(region.width),
                   "--height", wholePoints(region.height),
                   "--system-audio", systemAudioEnabled ? "1" : "0",
                   "--microphone", microphoneEnabled ? "1" : "0",
                   "--microphone-id", microphoneDeviceId.empty() ? "default" : microphoneDeviceId,
                   "--video-quality", videoQuality};
    const auto add = [&args](const char* flag, std::string value) {
        args.emplace_back(flag);
        args.push_back(std::move(value));
    };
    // A window id left in a request of another kind is not written, so such a request does not
    // read back equal to the original.
    if (sourceKind == RecordingSourceKind::window && windowId) add("--window-id", std::to_string(*windowId));
    if (!excludedWindowIDs.empty()) add("--exclude-window-ids", joined(excludedWindowIDs));
    if (healthPath && !healthPath->empty()) add("--health-path", *healthPath);
    // The application never sets these two; the helper's own tools do.
    if (sourceKind == RecordingSourceKind::app && applicationProcessId)
        add("--app-pid", std::to_string(*applicationProcessId));
    if (rawOutputPath && !rawOutputPath->empty()) add("--raw-output", *rawOutputPath);
    return args;
}

} // namespace brimlark
