#pragma once
// One timestamped event of a recording, one JSON object per line of the
// recording's "<stem>.events.jsonl" side file.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brimlark {

enum class SemanticEventKind { recordingStarted, recordingEnded, marker, windowSwitch, idle, sceneChange, click };

std::string_view semanticEventKindText(SemanticEventKind kind);  // "recording.started" …
std::optional<SemanticEventKind> semanticEventKindFromText(std::string_view text);

struct SemanticEvent {
    std::int64_t tsMs = 0;  // milliseconds since the recording's start
    SemanticEventKind kind = SemanticEventKind::marker;
    std::optional<std::string> note;
    std::optional<std::map<std::string, std::string>> meta;
    bool operator==(const SemanticEvent&) const = default;

    // Compact JSON with sorted keys, absent fields left out, no line end; none
    // when it cannot be encoded (a note that is not UTF-8).
    static std::optional<std::string> encodeLine(const SemanticEvent& event);
    // One line read back (any JSON whitespace, a trailing carriage return included): none when
    // it is not one JSON object with an integer "tsMs" and one of the seven kinds, or when a
    // "note" or "meta" present has the wrong shape.
    static std::optional<SemanticEvent> decodeLine(std::string_view line);
};

} // namespace brimlark
