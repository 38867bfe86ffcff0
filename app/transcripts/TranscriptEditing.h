#pragma once
// Manual transcript edits. One edit replaces the segments of one sentence row by
// the new text, one segment per word: words that still match a word of the old
// text keep its times, inserted or changed words share the gap around them. Before
// the first edit the side file is copied byte for byte to
// "<stem>.transcript.original.json", so the transcript as transcribed can come back;
// a new transcription sets the edited one aside as "<stem>.transcript.edited.json".

#include "TranscriptDocument.h"
#include "TranscriptGrouping.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {
class TranscriptStore;
}

namespace brimlark::TranscriptEditing {

// A row holds at most this many segments, so an edited row (one segment per
// word) stays a readable length.
inline constexpr int kRowMaxWords = 42;

struct SegmentRange {
    std::int64_t lower = 0;  // both inclusive
    std::int64_t upper = 0;
};

// The segments with those of `range` replaced by the re-timed words of `text`; an
// empty or blank text removes them. A range outside the list changes nothing.
std::vector<TranscriptSegmentRecord> applyingEdit(const std::vector<TranscriptSegmentRecord>& segments,
                                                  SegmentRange range, std::string_view text);

// The document text of a segment list: the segments' texts joined by single blanks.
std::string joinedText(const std::vector<TranscriptSegmentRecord>& segments);

// "<stem>.transcript.original.json" beside the recording. Touches no file.
std::filesystem::path originalURL(const std::string& recordingPath);

// Deletes the backup; throws brimlark::Error ("POSIX"), also when there is none.
void clearOriginal(const std::string& recordingPath);

// Whether the transcript was edited by hand: the original's backup exists.
bool isEdited(const std::string& recordingPath);

// "<stem>.transcript.edited.json" beside the recording: where an edited transcript
// is kept when a new transcription replaces it. Touches no file.
std::filesystem::path editedURL(const std::string& recordingPath);

// Before a new transcription replaces an edited transcript: copies the side file's
// bytes, unchanged and atomically, to `editedURL` (replacing a copy kept there
// before), then deletes the original's backup, so the new transcript starts
// unedited. When the copy cannot be written it throws brimlark::Error and leaves
// every file as it was: the edits are never left only in the file about to be
// replaced.
void setEditsAside(const std::string& recordingPath);

// The transcript's sentence rows, each segment one item.
std::vector<TranscriptGrouping::SentenceSpan> rows(const std::vector<TranscriptSegmentRecord>& segments);

struct EditedRow {
    TranscriptDocument document;  // as saved
    std::size_t firstIndex = 0;   // where the row's new segments begin
    std::size_t count = 0;        // how many there are
};

// Edits the row of the saved transcript that `row` names (by its first and last
// index and its start, so two rows starting at the same time stay apart): takes
// the backup when none exists, re-times the row, recomputes the document's text
// from its segments and saves. None, and nothing written, when there is no
// transcript or no such row. A failed save is thrown, and a backup this call made
// is removed again, so an unchanged transcript never looks edited.
std::optional<EditedRow> editRow(TranscriptStore& store, const std::string& recordingPath,
                                 const TranscriptGrouping::SentenceSpan& row, std::string_view text);

// Saves the backup's document unchanged (strictly decoded: its id and dates as
// stored) and deletes the backup. False, and nothing changed, when the backup is
// missing or not a valid document. A failed save is thrown and the backup kept.
bool restoreOriginal(TranscriptStore& store, const std::string& recordingPath);

} // namespace brimlark::TranscriptEditing
