#pragma once
// A caption track moved onto a trimmed recording's timeline. The trim keeps
// ranges of the old recording; laid end to end in order they are the new one.

#include "CaptionTrack.h"
#include "app/core/KeptRangeMap.h"

#include <vector>

namespace brimlark {

using CaptionKeptRange = KeptRange;

// Every word shifted by its kept range's offset and clipped to what was kept (a
// word over a cut reaches from where its first part lands to where its last
// part lands); words with nothing kept are dropped, and captions without words
// left. Each remaining caption is rebuilt from its remaining words (its display
// words when it stored none that fit its text). Nothing is rounded; only
// `segments` and `updatedAt` (now) change. Ranges the trim refuses (none at
// all included) throw brimlark::Error, as `KeptRangeMap` does.
CaptionTrack remappedCaptionTrack(const CaptionTrack& track, std::vector<CaptionKeptRange> keptRanges);

} // namespace brimlark
