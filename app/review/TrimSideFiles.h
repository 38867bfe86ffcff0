#pragma once
// What follows a recording cut in place: its captions, transcript and cursor samples moved onto the
// kept ranges, each one that exists. The one piece both the review window's trim and the media
// tool's in-place trim use: it needs the stores, no window. (The camera movie is recut by the
// window, which holds its start offset.)

#include "app/core/CaptureModel.h"
#include "app/core/KeptRangeMap.h"
#include "app/transcripts/CaptionTrack.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

class CaptionTrackStore;
class TranscriptStore;

struct TrimSideFiles {
    TranscriptStore& transcripts;
    CaptionTrackStore& captions;
    // Moves the cursor samples at a path onto the cut (the application's own is SidecarRemap's);
    // none moves nothing.
    std::function<void(const std::string& cursorPath, const std::vector<KeptRange>& kept)> remapCursor;

    struct Moved {
        std::optional<CaptionTrack> captions;  // the track as saved
        bool transcript = false;
        bool cursor = false;  // handed to `remapCursor`
    };

    // Captions, cursor samples and transcript of `capture` moved onto the cut that kept `kept` (the
    // transcript last: its save makes a window reload it); then the trim's note is removed, as
    // nothing is left for a later window to finish.
    Moved moveOntoCut(const Capture& capture, const std::vector<KeptRange>& kept) const;

    // What a trim ended before its side files followed (TrimSideFileJournal): when the movie is
    // the cut the note was written for, each side file still as the note found it is moved onto the
    // cut (one moved already, or changed since, stays). The note is removed, or set aside when it
    // cannot be trusted, and then nothing moves.
    void finishInterrupted(const Capture& capture) const;

    // The single moves; none or false when there was nothing to move or its save failed (logged).
    std::optional<CaptionTrack> moveCaptions(const std::string& recordingPath, const std::vector<KeptRange>& kept) const;
    bool moveTranscript(const std::string& recordingPath, const std::vector<KeptRange>& kept) const;
    bool moveCursor(const Capture& capture, const std::vector<KeptRange>& kept) const;
};

} // namespace brimlark
