/*
 * Turns one event into a line of compact JSON and reads such a line back. Both directions look
 * kinds up in the same table, so the text written for a kind is the text recognised on reading. A
 * line that does not decode gives an empty optional, which lets a caller tell it from a real
 * event.
 */
#include "SemanticEvent.h"

#include "platform/foundation/Json.h"

#include <array>

namespace brimlark {

namespace {
// An enumerator without a row here would be written with an empty "kind", which decodeLine then
// turns away. The array length has to grow with the rows.
constexpr std::array<std::pair<SemanticEventKind, std::string_view>, 7> kKindTexts = {{
    {SemanticEventKind::recordingStarted, "recording.started"},
    {SemanticEventKind::recordingEnded, "recording.ended"},
    {SemanticEventKind::marker, "marker"},
    {SemanticEventKind::windowSwitch, "window.switch"},
    {SemanticEventKind::idle, "idle"},
    {SemanticEventKind::sceneChange, "scene.change"},
    {SemanticEventKind::click, "click"},
}};
} // namespace

std::string_view semanticEventKindText(SemanticEventKind kind) {
    for (const auto& [k, text] : kKindTexts)
        if (k == kind) return text;
    return {};
}

std::optional<SemanticEventKind> semanticEventKindFromText(std::string_view text) {
    for (const auto& [k, t] : kKindTexts)
        if (t == text) return k;
    return std::nullopt;
}

std::optional<std::string> SemanticEvent::encodeLine(const SemanticEvent& event) {
    try {
        json::Json j = json::Json::object();
        j["tsMs"] = event.tsMs;
        j["kind"] = std::string(semanticEventKindText(event.kind));
        // Absent fields get no key at all, so they come back as absent rather than as empty text.
        if (event.note) j["note"] = *event.note;
        if (event.meta) j["meta"] = *event.meta;
        return json::dumpCompact(j);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<SemanticEvent> SemanticEvent::decodeLine(std::string_view line) {
    const auto document = json::tryParseDocument(line);
    if (!document || !document->is_object()) return std::nullopt;
    try {
        const auto kindText = json::required<std::string>(*document, "kind");
        const auto kind = semanticEventKindFromText(kindText);
        // An unknown kind drops the line instead of falling back to the struct's default, marker.
        if (!kind) return std::nullopt;
        return SemanticEvent{.tsMs = json::required<std::int64_t>(*document, "tsMs"),
                             .kind = *kind,
                             .note = json::optional<std::string>(*document, "note"),
                             .meta = json::optional<std::map<std::string, std::string>>(*document, "meta")};
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

} // namespace brimlark
