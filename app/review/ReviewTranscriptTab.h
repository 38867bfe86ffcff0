#pragma once
// What the review window's "Transcript & captions" tab shows and says, as plain values: the state of
// the transcript area with its texts and which views it shows, the rows' timestamps, the transcript as
// timestamped text, the download's name and text, and the caption choices read by index. The
// controller decides when each is used (ReviewTranscriptPane.cpp); tests read these directly.

#include "app/transcripts/CaptionTrack.h"
#include "app/transcripts/TranscriptDocument.h"
#include "app/transcripts/TranscriptGrouping.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {

// The transcript area's six states; the caption controls show only with the list.
enum class TranscriptAreaState { noTranscript, generating, errorDocument, noSpeech, failed, list };

struct TranscriptAreaLook {
    TranscriptAreaState state = TranscriptAreaState::noTranscript;
    QString statusText;   // the status label; empty in the list state
    bool statusShown = true;
    bool spinning = false;
    bool listShown = false;  // the rows, the search field and the download button
    bool captionControlsShown = false;  // with the divider
    bool regenerateShown = true;
    QString regenerateTitle;
    QString regenerateTooltip;

    // `message`: the error document's message or the application's failure text.
    static TranscriptAreaLook forState(TranscriptAreaState state, const QString& message = {});
    bool operator==(const TranscriptAreaLook&) const = default;
};

// The state a stored transcript (or none) puts the area in.
TranscriptAreaState transcriptAreaState(const std::optional<TranscriptDocument>& document, bool generating);

// One row: where its sentence starts and what it says.
struct TranscriptLine {
    std::int64_t startMs = 0;
    std::string text;
    double seconds() const { return static_cast<double>(startMs) / 1000.0; }
    bool operator==(const TranscriptLine&) const = default;
};

// The rows of a transcript's segments: sentences of at most 42 segments.
std::vector<TranscriptGrouping::SentenceSpan> transcriptSpans(const std::vector<TranscriptSegmentRecord>& segments);

// A row's time: whole seconds rounded half away from zero, at least 0, as "mm:ss" (01:15, 90:00).
QString transcriptRowTimestamp(std::int64_t startMs);

// The lines as "[m:ss] text", seconds truncated, joined by line breaks; empty for no lines.
std::string transcriptLinesText(const std::vector<TranscriptLine>& lines);

// The download's text: the lines' texts joined by blanks and trimmed; no times.
std::string transcriptDownloadText(const std::vector<TranscriptLine>& lines);

// "Demo.mp4" → "Demo.transcript.txt".
QString transcriptDownloadName(const std::string& fileName);

// Whether a row's text matches a search text (already trimmed): any row for an empty search, else a
// case-insensitive substring.
bool transcriptRowMatches(const std::string& rowText, const QString& search);

// A template's title as the caption controls show it.
QString captionPresetDisplayName(CaptionStylePreset preset);

// The captions line under the video: the stored track's template, or that none is applied.
QString captionsAppliedText(const std::optional<CaptionTrack>& storedTrack);

// The size slider's value when no track says otherwise.
inline constexpr double kDefaultCaptionFontScale = 1.35;

} // namespace brimlark
