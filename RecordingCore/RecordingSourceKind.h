#pragma once
// What a recording captures: an area of one display, one window, or the windows
// of one application. The application stores it in its records and passes it to
// the helper as "--source-kind"; both read the same text values.

#include "platform/foundation/Json.h"

#include <optional>
#include <string_view>

namespace brimlark {

enum class RecordingSourceKind { screen, window, app };
BRIMLARK_JSON_ENUM(RecordingSourceKind, {RecordingSourceKind::screen, "screen"},
                   {RecordingSourceKind::window, "window"}, {RecordingSourceKind::app, "app"})

// Exactly "screen", "window" or "app"; nothing for any other text.
inline std::optional<RecordingSourceKind> recordingSourceKindFromText(std::string_view text) {
    return json::enumFromString<RecordingSourceKind>(text);
}

inline std::string_view toText(RecordingSourceKind kind) { return json::enumToString(kind); }

} // namespace brimlark
