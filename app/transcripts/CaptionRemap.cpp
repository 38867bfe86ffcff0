#include "CaptionRemap.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace brimlark {

namespace {
struct PlacedRange {
    double lower;
    double upper;
    double offset;  // where the range begins on the new timeline
};

std::optional<CaptionWord> remappedWord(const CaptionWord& word, const std::vector<PlacedRange>& ranges) {
    std::optional<double> start, end;
    for (const auto& range : ranges) {
        const double a = std::max(word.startTime, range.lower);
        const double b = std::min(word.endTime, range.upper);
        if (!(a < b)) continue;  // touching at one instant is no overlap
        const double candidateStart = a - range.lower + range.offset;
        const double candidateEnd = b - range.lower + range.offset;
        start = start ? std::min(*start, candidateStart) : candidateStart;
        end = end ? std::max(*end, candidateEnd) : candidateEnd;
    }
    if (!start || !(*start < *end)) return std::nullopt;
    return CaptionWord{word.text, *start, *end, word.confidence};
}
} // namespace

CaptionTrack remappedCaptionTrack(const CaptionTrack& track, std::vector<CaptionKeptRange> keptRanges) {
    std::stable_sort(keptRanges.begin(), keptRanges.end(),
                     [](const CaptionKeptRange& a, const CaptionKeptRange& b) { return a.first < b.first; });
    std::vector<PlacedRange> ranges;
    double offset = 0;
    for (const auto& [lower, upper] : keptRanges) {
        ranges.push_back({lower, upper, offset});
        offset += upper - lower;
    }

    CaptionTrack remapped = track;
    remapped.segments.clear();
    for (const auto& segment : track.segments) {
        CaptionSegment moved{.emphasizedWords = segment.emphasizedWords,
                             .position = segment.position,
                             .animationType = segment.animationType};
        for (const auto& word : segment.displayWords())
            if (auto kept = remappedWord(word, ranges)) moved.words.push_back(std::move(*kept));
        if (moved.words.empty()) continue;
        moved.startTime = moved.words.front().startTime;
        moved.endTime = moved.words.front().endTime;
        for (const auto& word : moved.words) {
            if (!moved.text.empty()) moved.text += ' ';
            moved.text += word.text;
            moved.startTime = std::min(moved.startTime, word.startTime);
            moved.endTime = std::max(moved.endTime, word.endTime);
        }
        remapped.segments.push_back(std::move(moved));
    }
    remapped.updatedAt = std::chrono::system_clock::now();
    return remapped;
}

} // namespace brimlark
