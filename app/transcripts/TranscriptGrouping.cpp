/*
 * Collects timed items into sentence rows in one pass, holding a single open run that grows until
 * an item's last meaningful character is a full stop, exclamation mark or question mark, or the
 * run is full. Indices refer to the input list, so callers can map a span back to their own items.
 */
#include "TranscriptGrouping.h"

#include "TranscriptText.h"

#include <algorithm>
#include <optional>

namespace brimlark::TranscriptGrouping {

namespace {

bool isCloser(const std::string& character) {
    static const std::string closers[] = {"\"", "'", ")", "]", "}", "\u201D", "\u2019"};
    return std::find(std::begin(closers), std::end(closers), character) != std::end(closers);
}

// Whole user-perceived characters: "." followed by a combining mark is another
// character and ends nothing.
bool endsSentence(const std::string& text) {
    // Closing quotes and brackets are skipped from the end, and the first other character decides:
    // "(Yes.)" ends a sentence, "3.5" does not.
    for (const auto& character : transcript_text::charactersFromEnd(text)) {
        if (isCloser(character)) continue;
        return character == "." || character == "!" || character == "?";
    }
    return false;
}

struct Run {
    SentenceSpan span;
    int count = 0;
};

SentenceSpan closed(Run run) {
    // The first item's end is taken unchecked and may lie before its start.
    run.span.endMs = std::max(run.span.startMs, run.span.endMs);
    run.span.text = transcript_text::trimmed(run.span.text);
    return run.span;
}

} // namespace

std::vector<SentenceSpan> sentenceSpans(const std::vector<Item>& items, int maxWords) {
    std::vector<SentenceSpan> spans;
    std::optional<Run> run;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const Item& item = items[index];
        std::string text = transcript_text::trimmed(item.text);
        if (text.empty()) continue;
        // With "Hi", a blank and "there." the span runs from 0 to 2, although its count is 2.
        const auto position = static_cast<std::int64_t>(index);
        if (!run) {
            run = Run{.span = {.startMs = item.startMs, .endMs = item.endMs, .firstIndex = position,
                               .lastIndex = position, .text = text}};
        } else {
            run->span.text += ' ';
            run->span.text += text;
            run->span.endMs = std::max(run->span.endMs, item.endMs);
            run->span.lastIndex = position;
        }
        ++run->count;
        if (endsSentence(text) || run->count >= maxWords) {
            spans.push_back(closed(std::move(*run)));
            // Moving from the value leaves the optional engaged, so without the reset the next
            // item would join the closed run.
            run.reset();
        }
    }
    // Trailing items without an end mark still form a row.
    if (run) spans.push_back(closed(std::move(*run)));
    return spans;
}

} // namespace brimlark::TranscriptGrouping
