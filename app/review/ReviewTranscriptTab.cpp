/*
 * Turns a transcript's stored state into the texts and flags a view can show, without touching a
 * widget or keeping anything between calls. transcriptAreaState picks a state from the stored
 * document, and forState turns that state into a complete look. Segments are grouped into sentence
 * rows by TranscriptEditing, and the same grouping decides whether there is a list to show at all.
 * The other functions work on lines already made: they format times, join texts, match a search
 * and name files and templates.
 */
#include "ReviewTranscriptTab.h"

#include "app/core/SharedUtilities.h"
#include "app/transcripts/TranscriptEditing.h"
#include "app/transcripts/TranscriptText.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

namespace brimlark {

namespace {
const QString kGenerateHint = "Generate a transcript from the recorded audio on this computer.";
const QString kGenerateTooltip = "Transcribe the recorded audio on this computer";
const QString kNoSpeech =
    "No speech was transcribed. Check that the recording has audible speech, then try again.";

// Whole seconds of a millisecond time, halves away from zero, without overflow for any 64-bit value.
std::int64_t roundedSeconds(std::int64_t ms) {
    // Division truncates toward zero and the remainder keeps the sign, so -1500 gives -1 and -500
    // and rounds to -2. Adding 500 before dividing could overflow near the 64-bit limits.
    const std::int64_t whole = ms / 1000;
    const std::int64_t rest = ms % 1000;
    if (rest >= 500) return whole + 1;
    if (rest <= -500) return whole - 1;
    return whole;
}
} // namespace

TranscriptAreaLook TranscriptAreaLook::forState(TranscriptAreaState state, const QString& message) {
    // Starts from the struct's defaults, status and regenerate button shown and the rest hidden,
    // so each case sets only what differs.
    TranscriptAreaLook look;
    look.state = state;
    look.regenerateTitle = "Generate transcript";
    look.regenerateTooltip = kGenerateTooltip;
    switch (state) {
    case TranscriptAreaState::noTranscript:
        look.statusText = kGenerateHint;
        break;
    case TranscriptAreaState::generating:
        look.statusText = QString::fromUtf8("Generating transcript…");
        look.spinning = true;
        look.regenerateShown = false;
        break;
    case TranscriptAreaState::errorDocument: {
        // The document's message is wrapped in an Error so that userFacingError words it; the
        // failed state shows its message just as given.
        const Error error("Transcript", 1, message.toStdString());
        look.statusText = "Could not generate a transcript. " + QString::fromStdString(userFacingError(error));
        break;
    }
    case TranscriptAreaState::noSpeech:
        look.statusText = kNoSpeech;
        break;
    case TranscriptAreaState::failed:
        look.statusText = message;
        look.regenerateTitle = "Try again";
        break;
    case TranscriptAreaState::list:
        look.statusShown = false;
        look.listShown = true;
        look.captionControlsShown = true;
        look.regenerateTitle = "Regenerate";
        look.regenerateTooltip = "Replace this transcript by transcribing the audio again";
        break;
    }
    return look;
}

// A stored document wins over generating, so an existing transcript stays on show while a new one
// is made. The failed state never comes from here; a caller with a failure text has to pass it to
// forState itself.
TranscriptAreaState transcriptAreaState(const std::optional<TranscriptDocument>& document, bool generating) {
    if (!document) return generating ? TranscriptAreaState::generating : TranscriptAreaState::noTranscript;
    if (document->isFailure()) return TranscriptAreaState::errorDocument;
    // Segments that yield no row count as no speech, so the list state always has a row to show.
    return transcriptSpans(document->segments).empty() ? TranscriptAreaState::noSpeech : TranscriptAreaState::list;
}

std::vector<TranscriptGrouping::SentenceSpan> transcriptSpans(const std::vector<TranscriptSegmentRecord>& segments) {
    return TranscriptEditing::rows(segments);
}

QString transcriptRowTimestamp(std::int64_t startMs) {
    // 75,499 ms gives 01:15 and 75,500 ms gives 01:16. Minutes are not carried into hours.
    const std::int64_t total = std::max<std::int64_t>(0, roundedSeconds(startMs));
    char text[48];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64, total / 60, total % 60);
    return QString::fromLatin1(text);
}

std::string transcriptLinesText(const std::vector<TranscriptLine>& lines) {
    std::string out;
    for (const TranscriptLine& line : lines) {
        // Can differ from the row's rounded time: 75,900 ms is 1:15 here and 01:16 in the row.
        const std::int64_t seconds = std::max<std::int64_t>(0, line.startMs / 1000);  // truncated
        char stamp[48];
        std::snprintf(stamp, sizeof stamp, "[%" PRId64 ":%02" PRId64 "] ", seconds / 60, seconds % 60);
        if (!out.empty()) out += '\n';
        out += stamp;
        out += line.text;
    }
    return out;
}

std::string transcriptDownloadText(const std::vector<TranscriptLine>& lines) {
    std::string joined;
    for (const TranscriptLine& line : lines) {
        // The first line is told by its address, so an empty first text still gets a blank after
        // it, which the trim then removes.
        if (&line != &lines.front()) joined += ' ';
        joined += line.text;
    }
    return transcript_text::trimmed(joined);
}

QString transcriptDownloadName(const std::string& fileName) {
    // Only the last suffix is dropped, and any folder with it: "a.b.mp4" gives
    // "a.b.transcript.txt".
    return QFileInfo(QString::fromStdString(fileName)).completeBaseName() + ".transcript.txt";
}

bool transcriptRowMatches(const std::string& rowText, const QString& search) {
    return search.isEmpty() || QString::fromStdString(rowText).contains(search, Qt::CaseInsensitive);
}

QString captionPresetDisplayName(CaptionStylePreset preset) {
    switch (preset) {
    case CaptionStylePreset::clean: return "Clean";
    case CaptionStylePreset::social: return "Social";
    case CaptionStylePreset::punchy: return "Punchy";
    case CaptionStylePreset::elegant: return "Elegant";
    case CaptionStylePreset::boxed: return "Boxed";
    }
    // Reached only by a value outside the enumerators. Without a default case a compiler can warn
    // when a new preset has no name here.
    return "Clean";
}

QString captionsAppliedText(const std::optional<CaptionTrack>& storedTrack) {
    if (!storedTrack) return "No captions applied yet";
    return "Template: " + captionPresetDisplayName(storedTrack->stylePreset);
}

} // namespace brimlark
