#pragma once
// The AI actions a user can copy a ready-to-paste prompt for: a fixed catalogue of nineteen
// templates (summary, action items, bug report …), the transcript lines the prompt quotes, and
// the prompt itself. Pure data and pure functions: nothing here sends anything anywhere.

#include <optional>
#include <string>
#include <vector>

namespace brimlark {

struct AIActionTemplate {
    std::string id;           // lower-case words joined by hyphens; the lookup key and the button's name
    std::string label;        // "Meeting recap": the requested artifact, and the copy message's subject
    std::string shortLabel;   // "Recap": the compact button title
    std::string description;  // one sentence: the default request and the button's tool tip
    std::string outputFormat;
    std::vector<std::string> instructions;  // four, in order
    std::optional<std::string> outputSchemaJSON;  // a JSON schema hint for structured output

    bool operator==(const AIActionTemplate&) const = default;
};

struct AIActionTemplates {
    // The nineteen templates in button order, built once (thread-safe) and never changed.
    static const std::vector<AIActionTemplate>& all();
    // The first template whose id is `id`, or null.
    static const AIActionTemplate* find(const std::string& id);
};

// One line of a transcript as the prompt quotes it.
struct TranscriptSegment {
    double start = 0;           // seconds from the start of the recording, never negative
    std::optional<double> end;  // seconds; not shown anywhere
    std::string text;           // trimmed, never empty

    bool operator==(const TranscriptSegment&) const = default;

    // Seconds as a clock label: "0:05", "59:59", "1:00:00"; whole seconds rounded half away from
    // zero, negative as 0. A time that is not finite shows "0:00"; one beyond 64-bit seconds shows
    // the largest 64-bit count.
    static std::string format(double time);
};

// The segments of a transcript file, sorted by start (stable); every problem (no file, a folder,
// not JSON, segments that are not all objects) gives none. Segments timed by "startMs"/"endMs"
// are in milliseconds, others by "start"/"end" in seconds; a segment without a start or without
// text is left out.
std::vector<TranscriptSegment> parseTranscript(const std::string& path);

// "[0:05] text" per segment, in the given order, joined by line feeds.
std::string transcriptText(const std::vector<TranscriptSegment>& segments);

// The plain-text prompt for `action` on a capture: preamble, capture title, requested artifact,
// the request (`customInstruction` trimmed, or the action's description when that is blank),
// instructions and output format, an optional schema hint, then the transcript. Outside text
// (title, transcript) is carried unchanged.
std::string buildAIActionPrompt(const AIActionTemplate& action, const std::string& captureTitle,
                                const std::vector<TranscriptSegment>& transcript, const std::string& customInstruction);

} // namespace brimlark
