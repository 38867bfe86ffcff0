#pragma once
// Groups timed text items (a transcript's segments) into sentence runs: a run
// closes after an item that ends a sentence, or when it holds the most items
// allowed. Times never close a run.

#include <cstdint>
#include <string>
#include <vector>

namespace brimlark::TranscriptGrouping {

struct Item {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;
};

struct SentenceSpan {
    std::int64_t startMs = 0;     // the run's first item's start
    std::int64_t endMs = 0;       // the largest end among its items, not before startMs
    std::int64_t firstIndex = 0;  // positions in the whole input, blank items counted
    std::int64_t lastIndex = 0;
    std::string text;             // the trimmed item texts joined by single blanks
    bool operator==(const SentenceSpan&) const = default;
};

// Blank items join no run. A run always holds at least one item, whatever `maxWords`.
std::vector<SentenceSpan> sentenceSpans(const std::vector<Item>& items, int maxWords);

} // namespace brimlark::TranscriptGrouping
