#pragma once
// Caption segments for tests: plain text, or words with their start times (one per token, so they
// are the segment's display words).

#include "app/transcripts/CaptionTrack.h"

#include <string>
#include <utility>
#include <vector>

namespace brimlark::testing {

inline CaptionSegment captionSegment(const std::string& text, double start, double end,
                                     CaptionPosition position = CaptionPosition::lowerThird) {
    CaptionSegment s;
    s.text = text;
    s.startTime = start;
    s.endTime = end;
    s.position = position;
    return s;
}

inline CaptionSegment timedCaptionSegment(const std::vector<std::pair<std::string, double>>& words, double end) {
    CaptionSegment s;
    s.startTime = words.front().second;
    s.endTime = end;
    for (const auto& [text, start] : words) {
        s.text += (s.text.empty() ? "" : " ") + text;
        s.words.push_back({text, start, start, 1});
    }
    return s;
}

} // namespace brimlark::testing
