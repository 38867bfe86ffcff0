/*
 * Carries a caption track through a map of kept ranges one word at a time, then builds each
 * caption's text and times again from the words that survive. The last step hands the captions to
 * sequentialSegments, because a cut can bring two of them closer together than a caption may be.
 */
#include "CaptionRemap.h"

#include <algorithm>
#include <chrono>

namespace brimlark {

CaptionTrack remappedCaptionTrack(const CaptionTrack& track, std::vector<CaptionKeptRange> keptRanges) {
    const KeptRangeMap map(std::move(keptRanges));

    CaptionTrack remapped = track;
    remapped.segments.clear();
    for (const auto& segment : track.segments) {
        CaptionSegment moved{.emphasizedWords = segment.emphasizedWords,
                             .position = segment.position,
                             .animationType = segment.animationType};
        for (const auto& word : segment.displayWords())
            if (const auto span = map.mapSpan(word.startTime, word.endTime))
                moved.words.push_back({word.text, span->first, span->second, word.confidence});
        if (moved.words.empty()) continue;
        // Both bounds start from a real word, as a start left at 0 would win each min below.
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
    // No duration is passed, so nothing is trimmed to the new recording's end here.
    remapped.segments = sequentialSegments(std::move(remapped.segments));
    remapped.updatedAt = std::chrono::system_clock::now();
    return remapped;
}

} // namespace brimlark
