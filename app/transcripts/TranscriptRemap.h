#pragma once
// A transcript moved onto a trimmed recording's timeline. Each segment and each
// word moves by its own start through the kept-range map: one that starts in a
// removed span (or before the first or after the last kept range) is dropped,
// one that is kept lands at its new start and keeps its length, even where it
// now runs past the end of its range.

#include "TranscriptDocument.h"

#include "app/core/KeptRangeMap.h"

#include <vector>

namespace brimlark {

// Times in whole milliseconds, rounded half away from zero; lengths stay exact.
// A kept segment keeps its confidence and speaker; its text is rebuilt from its
// remaining words when some of them were dropped, and a segment whose words were
// all dropped goes with them.
std::vector<TranscriptSegmentRecord> remappedTranscriptSegments(const std::vector<TranscriptSegmentRecord>& segments,
                                                                const KeptRangeMap& kept);

// The document with its segments remapped, its text the segments' texts joined
// by single blanks, and `updatedAt` set to `now`. Ranges the trim refuses throw
// brimlark::Error, as `KeptRangeMap` does.
TranscriptDocument remappedTranscript(const TranscriptDocument& document, const std::vector<KeptRange>& kept,
                                      Date now);

} // namespace brimlark
