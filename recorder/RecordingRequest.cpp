/*
 * Turns the command-line arguments of a recording into a RecordingRequest, and converts source
 * kinds to and from their text. The output path is checked first, then the source kind decides
 * which further options are mandatory: a region, a window id or a process id. Remaining options
 * fall back to defaults or stay unset.
 */
#include "RecordingRequest.h"

#include "RecorderError.h"

namespace brimlark::recorder {

std::optional<RecordingSourceKind> recordingSourceKindFromText(std::string_view text) {
    if (text == "screen") return RecordingSourceKind::screen;
    if (text == "window") return RecordingSourceKind::window;
    if (text == "app") return RecordingSourceKind::app;
    return std::nullopt;
}

std::string_view toText(RecordingSourceKind kind) {
    switch (kind) {
    case RecordingSourceKind::screen: return "screen";
    case RecordingSourceKind::window: return "window";
    case RecordingSourceKind::app: return "app";
    }
    // Reached only by a value outside the enum; the switch covers each named kind.
    return "screen";
}

namespace {
// Below this a region is not worth a movie (and the encoder's minimum size).
constexpr double kMinimumRegionSide = 8;

// Treats an empty value like an absent option, so an empty "--output" is reported as missing and
// an empty "--health-path" means no journal.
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

    // An unknown kind is not an error: it becomes screen, and the region is then required.
    if (auto kind = argumentValue("--source-kind", args))
        request.sourceKind = recordingSourceKindFromText(*kind).value_or(RecordingSourceKind::screen);

    // Missing numbers become 0, so a screen recording without "--width" or "--height" fails the
    // size check below, while window and app recordings pass without a region.
    request.region.x = optionalDoubleArgument("--x", args).value_or(0);
    request.region.y = optionalDoubleArgument("--y", args).value_or(0);
    request.region.width = optionalDoubleArgument("--width", args).value_or(0);
    request.region.height = optionalDoubleArgument("--height", args).value_or(0);

    request.windowId = optionalUInt32Argument("--window-id", args);
    request.applicationProcessId = optionalPidArgument("--app-pid", args);

    switch (request.sourceKind) {
    case RecordingSourceKind::screen:
        // A side of exactly 8 is accepted; 7.9 is refused.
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

    if (auto list = argumentValue("--exclude-window-ids", args)) {
        std::string_view rest = *list;
        while (true) {
            const size_t comma = rest.find(',');
            const std::string_view piece = rest.substr(0, comma);
            // Pieces that do not parse are skipped without an error: "12,x,7" yields 12 and 7.
            // Order and duplicates are kept.
            if (auto id = parseUInt32(piece)) request.excludedWindowIDs.push_back(*id);
            // Tested after the piece is handled, so the last id, which has no comma behind it, is
            // still taken.
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return request;
}

} // namespace brimlark::recorder
