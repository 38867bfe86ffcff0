/*
 * Shifts a transcript's segments and words to new times after parts of the recording were cut.
 * Each start is looked up in the kept-range map, which works in seconds, and the end follows by
 * the old length; segments are tested first, then their words. The input document is left
 * untouched and a changed copy is returned.
 */
#include "TranscriptRemap.h"

#include "TranscriptEditing.h"
#include "TranscriptText.h"

#include <cmath>
#include <limits>
#include <optional>

namespace brimlark {

namespace {
using Limits = std::numeric_limits<std::int64_t>;

std::int64_t saturated(__int128 value) {
    if (value > Limits::max()) return Limits::max();
    if (value < Limits::min()) return Limits::min();
    return static_cast<std::int64_t>(value);
}

// New seconds to whole milliseconds, halves away from zero, held to 64 bits.
std::int64_t secondsToMilliseconds(double seconds) {
    const double ms = std::round(seconds * 1000.0);
    // Converting a double outside the 64-bit range is undefined, so values are cut off at 9.2e18,
    // just inside it. The negated test also catches NaN, which gives the maximum.
    if (!(ms < 9.2e18)) return Limits::max();
    if (!(ms > -9.2e18)) return Limits::min();
    return static_cast<std::int64_t>(ms);
}

// Where a span starting at `startMs` begins now, with its end moved by the same amount; none when
// its start was cut.
template <class Timed>
bool moveOnto(Timed& timed, const KeptRangeMap& kept) {
    const std::optional<double> start = kept.map(static_cast<double>(timed.startMs) / 1000.0);
    if (!start) return false;
    const std::int64_t newStart = secondsToMilliseconds(*start);
    // The length must be taken before `startMs` is overwritten, and wide because the difference
    // may not fit 64 bits. A span of 5000-5400 whose start maps to 2.0 seconds becomes 2000-2400.
    const __int128 length = static_cast<__int128>(timed.endMs) - timed.startMs;
    timed.startMs = newStart;
    timed.endMs = saturated(static_cast<__int128>(newStart) + length);
    return true;
}
} // namespace

std::vector<TranscriptSegmentRecord> remappedTranscriptSegments(const std::vector<TranscriptSegmentRecord>& segments,
                                                                const KeptRangeMap& kept) {
    std::vector<TranscriptSegmentRecord> out;
    for (TranscriptSegmentRecord segment : segments) {
        // The segment's own start decides first: if it was cut, the segment goes, even when some
        // of its words start in a kept range.
        if (!moveOnto(segment, kept)) continue;
        if (segment.words.empty()) {
            out.push_back(std::move(segment));
            continue;
        }
        std::vector<TranscriptWordRecord> words;
        for (TranscriptWordRecord word : segment.words)
            if (moveOnto(word, kept)) words.push_back(std::move(word));
        if (words.empty()) continue;  // nothing it said is left
        // While every word survives, the segment's own text stays as it was. If "big" is dropped
        // from "Hello big world", the text becomes "Hello world".
        if (words.size() != segment.words.size()) {
            std::string text;
            for (const auto& word : words) {
                const std::string piece = transcript_text::trimmed(word.text);
                if (piece.empty()) continue;
                if (!text.empty()) text += ' ';
                text += piece;
            }
            segment.text = std::move(text);
        }
        segment.words = std::move(words);
        out.push_back(std::move(segment));
    }
    return out;
}

TranscriptDocument remappedTranscript(const TranscriptDocument& document, const std::vector<KeptRange>& kept,
                                      Date now) {
    TranscriptDocument moved = document;
    // Building the map may throw, which abandons only the copy. Fields not assigned here, such as
    // the id and creation date, carry over.
    moved.segments = remappedTranscriptSegments(document.segments, KeptRangeMap(kept));
    moved.text = TranscriptEditing::joinedText(moved.segments);
    moved.updatedAt = now;
    return moved;
}

} // namespace brimlark
