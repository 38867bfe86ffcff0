#pragma once
// The platform-free logic of on-device transcription: the word record, the plan
// of overlapping windows for long media, the merge of the windows' words into one
// timeline, and the compact on-device transcription JSON.

#include <cstdint>
#include <string>
#include <vector>

namespace brimlark {

// The engine name every reader of on-device transcripts expects; a stored literal.
inline constexpr const char* kOnDeviceTranscriptionEngine = "apple-speech-on-device";

class ChunkedTranscription {
public:
    struct Segment {
        std::int64_t startMs = 0;
        std::int64_t endMs = 0;  // never before startMs
        std::string text;
        double confidence = 0;
        bool operator==(const Segment&) const = default;
    };
    struct Window {
        double start = 0;                // seconds into the medium
        std::vector<Segment> segments;  // times relative to `start`
    };

    static constexpr double kLongestSingleRequestSeconds = 55;
    static constexpr double kWindowSpacingSeconds = 45;

    // [0] up to 55 s (and for NaN); else every multiple of 45 s below the duration.
    static std::vector<double> windowStarts(double duration);

    // Every window but the last keeps only the words that start in its first 45 s;
    // the result is sorted by start, stably (window order breaks ties).
    static std::vector<Segment> merge(const std::vector<Window>& windows);

    // {"engine","locale","text","segments":[{"startMs","endMs","text","confidence"}]},
    // compact. Invalid UTF-8 is replaced rather than failing; should writing fail
    // anyway, the fixed fallback text without segments.
    static std::string encodeJSON(const std::vector<Segment>& segments, const std::string& localeIdentifier);

    // Seconds to whole milliseconds, halves away from zero, saturating at the 64-bit range.
    static std::int64_t roundedMilliseconds(double seconds);
};

} // namespace brimlark
