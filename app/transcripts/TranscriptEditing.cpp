/*
 * Applies a hand edit to one row of a saved transcript while keeping word times, and manages the
 * side files holding the original and the set-aside edits. An edit loads the document, checks the
 * row against freshly computed rows, copies the file as a backup, then swaps the row's segments:
 * old words are laid out with times, new tokens are matched to them in order, and unmatched ones
 * are spread over the gaps. The backup's presence is what marks a transcript as edited, so it is
 * made before an edit is saved and, on a restore, deleted after the save.
 */
#include "TranscriptEditing.h"

#include "TranscriptStore.h"
#include "TranscriptText.h"
#include "app/core/RecordingSideFiles.h"
#include "platform/foundation/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

namespace brimlark::TranscriptEditing {

namespace {

struct TimedWord {
    std::string text;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};

// base + span·part / parts, truncating toward zero. Times read from a side file
// can be any 64-bit value, so the sum is taken wide and held to the 64-bit range.
std::int64_t shareOf(std::int64_t base, __int128 span, std::int64_t part, std::int64_t parts) {
    // Multiplying before dividing makes neighbouring shares meet: the end of one part is the start
    // of the next. With base 0, span 100 and 3 parts the edges are 0, 33, 66 and 100. `parts` must
    // not be zero; both callers pass a count of at least one.
    const __int128 value = base + span * part / parts;
    return static_cast<std::int64_t>(std::clamp<__int128>(value, std::numeric_limits<std::int64_t>::min(),
                                                          std::numeric_limits<std::int64_t>::max()));
}

// Flattens segments into single words with times. Stored word times win; a segment without them
// has its time split evenly among its tokens, whatever their length.
std::vector<TimedWord> timedWords(const std::vector<TranscriptSegmentRecord>& segments) {
    std::vector<TimedWord> out;
    for (const auto& segment : segments) {
        if (!segment.words.empty()) {
            for (const auto& word : segment.words)
                out.push_back({word.text, word.startMs, std::max(word.startMs, word.endMs)});
            continue;
        }
        const auto tokens = transcript_text::words(segment.text);
        // A segment of one token, as an earlier edit leaves behind, keeps its exact times. A blank
        // one gives an empty entry, which is erased at the end.
        if (tokens.size() < 2) {
            out.push_back({transcript_text::trimmed(segment.text), segment.startMs,
                           std::max(segment.startMs, segment.endMs)});
            continue;
        }
        const auto n = static_cast<std::int64_t>(tokens.size());
        // Three tokens over 1000 to 1900 get 1000-1300, 1300-1600 and 1600-1900. A segment that
        // ends at or before its start is treated as 1 ms long, so no share runs backwards.
        const __int128 span = std::max<__int128>(__int128(segment.endMs) - segment.startMs, 1);
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t start = shareOf(segment.startMs, span, i, n);
            out.push_back({tokens[static_cast<std::size_t>(i)], start,
                           std::max(start, shareOf(segment.startMs, span, i + 1, n))});
        }
    }
    std::erase_if(out, [](const TimedWord& w) { return w.text.empty(); });
    return out;
}

// Works in two passes: pair the tokens with original words, then emit them in token order. A run
// of unmatched tokens can be timed only once the matched word after it is known, hence the
// separate pass.
std::vector<TimedWord> reconcile(const std::vector<TimedWord>& original, const std::vector<std::string>& tokens,
                                 std::int64_t windowStart, std::int64_t windowEnd) {
    // Matching keeps the original order: each original word matches at most once,
    // and an unmatched token leaves the cursor where it was.
    std::vector<std::string> originalKeys;
    for (const auto& word : original) originalKeys.push_back(transcript_text::matchKey(word.text));
    std::vector<std::optional<std::size_t>> match(tokens.size());
    std::size_t cursor = 0;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const std::string key = transcript_text::matchKey(tokens[t]);
        // A token with an empty key counts as unmatched; otherwise it could pair with an unrelated
        // original word whose key is empty too.
        if (key.empty()) continue;
        const auto found = std::find(originalKeys.begin() + static_cast<std::ptrdiff_t>(cursor), originalKeys.end(), key);
        if (found == originalKeys.end()) continue;
        match[t] = static_cast<std::size_t>(found - originalKeys.begin());
        // Original words skipped on the way to a match are given up. For original "a b c" and
        // tokens "c a", "c" takes index 2 and "a" then finds nothing, so matched indices keep
        // rising.
        cursor = *match[t] + 1;
    }

    std::vector<TimedWord> result;
    for (std::size_t t = 0; t < tokens.size();) {
        if (match[t]) {
            const TimedWord& source = original[*match[t]];
            result.push_back({tokens[t], source.startMs, source.endMs});
            ++t;
            continue;
        }
        // The whole run shares one gap. If the word before ends at 300 and the next match starts
        // at 500, two new words get 300-400 and 400-500. At the row's edges the window's start or
        // end takes the place of the missing neighbour.
        std::size_t runEnd = t;
        while (runEnd < tokens.size() && !match[runEnd]) ++runEnd;
        const std::int64_t prevEnd = result.empty() ? windowStart : result.back().endMs;
        const std::int64_t nextStart = runEnd < tokens.size() ? original[*match[runEnd]].startMs : windowEnd;
        // With no gap left, as when a word is inserted between two that touch, the run shares 1
        // ms.
        const __int128 span = std::max<__int128>(1, __int128(nextStart) - std::max(windowStart, prevEnd));
        const auto k = static_cast<std::int64_t>(runEnd - t);
        for (std::int64_t i = 0; i < k; ++i) {
            const std::int64_t start = shareOf(prevEnd, span, i, k);
            result.push_back({tokens[t + static_cast<std::size_t>(i)], start,
                              std::max(start, shareOf(prevEnd, span, i + 1, k))});
        }
        t = runEnd;
    }
    return result;
}

} // namespace

std::string joinedText(const std::vector<TranscriptSegmentRecord>& segments) {
    std::string text;
    for (const auto& segment : segments) {
        if (!text.empty()) text += ' ';
        text += segment.text;
    }
    return text;
}

std::vector<TranscriptSegmentRecord> applyingEdit(const std::vector<TranscriptSegmentRecord>& segments,
                                                  SegmentRange range, std::string_view text) {
    const auto count = static_cast<std::int64_t>(segments.size());
    // This check also protects the iterator arithmetic below, which is undefined for positions
    // outside the list.
    if (range.lower < 0 || range.upper >= count || range.lower > range.upper) return segments;
    const auto first = segments.begin() + range.lower;
    const auto last = segments.begin() + range.upper + 1;
    const std::vector<TranscriptSegmentRecord> edited(first, last);

    // Segments need not be in time order, so the window takes the smallest start and the largest
    // end instead of trusting the first and last segment.
    std::int64_t windowStart = edited.front().startMs;
    std::int64_t latestEnd = edited.front().endMs;
    for (const auto& segment : edited) {
        windowStart = std::min(windowStart, segment.startMs);
        latestEnd = std::max(latestEnd, segment.endMs);
    }
    const std::int64_t windowEnd = std::max(windowStart, latestEnd);

    std::vector<TranscriptSegmentRecord> result(segments.begin(), first);
    // The new segments carry only times and text: confidence, speaker and word lists of the
    // replaced ones are not carried over. Blank text yields no tokens, so nothing is inserted.
    for (auto& word : reconcile(timedWords(edited), transcript_text::words(text), windowStart, windowEnd))
        result.push_back({.startMs = word.startMs, .endMs = word.endMs, .text = std::move(word.text)});
    result.insert(result.end(), last, segments.end());
    return result;
}

std::filesystem::path originalURL(const std::string& recordingPath) {
    return sideFiles::besideRecording(recordingPath, sideFiles::kTranscriptOriginal);
}

void clearOriginal(const std::string& recordingPath) {
    const auto path = originalURL(recordingPath);
    std::error_code error;
    // `remove` returns false without setting an error when the file does not exist, so ENOENT is
    // supplied to make that case throw as well.
    if (!std::filesystem::remove(path, error))
        throw Error::fromErrno(error ? error.value() : ENOENT, "Could not delete " + path.string());
}

bool isEdited(const std::string& recordingPath) {
    std::error_code error;
    // The error code overload does not throw; a lookup that fails reads as not edited.
    return std::filesystem::exists(originalURL(recordingPath), error);
}

std::filesystem::path editedURL(const std::string& recordingPath) {
    return sideFiles::besideRecording(recordingPath, sideFiles::kTranscriptEdited);
}

// Nothing here asks `isEdited`: calling this for an unedited transcript replaces the kept copy
// too, so callers should check first.
void setEditsAside(const std::string& recordingPath) {
    writeFileAtomically(editedURL(recordingPath), readFile(TranscriptStore::transcriptURL(recordingPath)));
    try {
        clearOriginal(recordingPath);
    } catch (const Error&) {
        // None to delete, or it cannot be: the edits are kept either way.
    }
}

std::vector<TranscriptGrouping::SentenceSpan> rows(const std::vector<TranscriptSegmentRecord>& segments) {
    std::vector<TranscriptGrouping::Item> items;
    items.reserve(segments.size());
    // Blank segments are passed on as well, so that a span's indices are segment indices, which
    // `editRow` hands straight to `applyingEdit`.
    for (const auto& segment : segments) items.push_back({segment.startMs, segment.endMs, segment.text});
    return TranscriptGrouping::sentenceSpans(items, kRowMaxWords);
}

std::optional<EditedRow> editRow(TranscriptStore& store, const std::string& recordingPath,
                                 const TranscriptGrouping::SentenceSpan& row, std::string_view text) {
    auto document = store.transcript(recordingPath);
    if (!document) return std::nullopt;
    // Rows are computed again from the saved document, so a row taken from an older state is
    // refused once its indices or start no longer fit.
    const auto spans = rows(document->segments);
    const bool present = std::ranges::any_of(spans, [&](const auto& span) {
        return span.firstIndex == row.firstIndex && span.lastIndex == row.lastIndex && span.startMs == row.startMs;
    });
    if (!present) return std::nullopt;

    // The backup is a convenience: when it cannot be taken the edit still happens.
    bool madeBackup = false;
    const auto backup = originalURL(recordingPath);
    std::error_code error;
    // An existing backup is kept, so a second edit does not overwrite the original with edited
    // text. If the lookup itself fails no backup is attempted, since one might be there.
    if (!std::filesystem::exists(backup, error) && !error) {
        try {
            writeFileAtomically(backup, readFile(TranscriptStore::transcriptURL(recordingPath)));
            madeBackup = true;
        } catch (const Error&) {
        }
    }

    const std::size_t before = document->segments.size();
    document->segments = applyingEdit(document->segments, {row.firstIndex, row.lastIndex}, text);
    document->text = joinedText(document->segments);
    document->updatedAt = std::chrono::system_clock::now();
    try {
        store.save(*document, recordingPath);
    } catch (...) {
        // Passing the error code keeps a failed removal from throwing, so the caller gets the
        // save's own exception.
        if (madeBackup) std::filesystem::remove(backup, error);
        throw;
    }
    // Adding before subtracting keeps the unsigned sum from dipping below zero. Replacing 3 of 10
    // segments by 5 words leaves 12, and 12 + 3 - 10 gives 5.
    const auto removed = static_cast<std::size_t>(row.lastIndex - row.firstIndex + 1);
    return EditedRow{*document, static_cast<std::size_t>(row.firstIndex),
                     document->segments.size() + removed - before};
}

bool restoreOriginal(TranscriptStore& store, const std::string& recordingPath) {
    TranscriptDocument original;
    try {
        original = TranscriptDocument::decode(readFile(originalURL(recordingPath)));
    } catch (const Error&) {
        return false;
    }
    // Saving comes before deleting: if it throws, the backup is still there for another attempt.
    store.save(original, recordingPath);
    try {
        // A backup that cannot be deleted does not turn the restore into a failure, but `isEdited`
        // stays true while the file remains.
        clearOriginal(recordingPath);
    } catch (const Error&) {
    }
    return true;
}

} // namespace brimlark::TranscriptEditing
